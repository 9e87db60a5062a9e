#include "frame_encoder.h"

#include <algorithm>

#include "byte_output.h"
#include "layouts.h"
#include "marker_writer.h"
#include "pl_enc_mjpg.h"
#include "quant_tables.h"
#include "rate_control.h"

namespace vex::mjpg {

namespace {

constexpr int kMaxJpegDimension = 65535;

// The size counted for an image that did not fit: more than the room it had,
// and at least twice the top of its window, so that rate control moves
// clearly towards coarser quantisation even when the buffer is smaller than
// the target (just above the window, the correction would hardly move).
int64_t OverflowSize(const ByteOutput &out, const uint8_t *image_start, const RateWindow &window) {
    return std::max<int64_t>((out.end() - image_start) + 1, 2 * (int64_t{window.high} + 1));
}

class FrameCoder {
public:
    FrameCoder(const FrameRequest &r, const LayoutInfo &layout, const RateWindow &window,
               ScanCoderFn scan)
        : r_(r),
          layout_(layout),
          window_(window),
          scan_(scan),
          out_(r.dst, r.dst + r.capacity),
          style_(HeaderStyleFromFlags(r.flags)),
          dht_((r.flags & MJPG_FLAG_DHT) != 0) {}

    void SetScale(int scale) { BuildQuantTables(scale, &quant_); }

    // Codes one image at the cursor. Returns its size, padding included, and
    // sets `fits`; a failed image leaves the cursor at its start and counts
    // as OverflowSize.
    int64_t CodeImage(const uint8_t *src, ptrdiff_t pitch, int lines, uint8_t polarity,
                      bool *fits) {
        uint8_t *const start = out_.cursor();
        uint8_t *image_start = start;
        const ImageHeader header{style_, polarity, dht_, r_.width, lines, &quant_};
        *fits = false;
        if (WriteImageHead(out_, header, &image_start)) {
            const ScanJob job{src, pitch, r_.width, lines, layout_, &quant_};
            uint8_t *cursor = out_.cursor();
            if (scan_(job, &cursor, out_.end())) {
                out_.set_cursor(cursor);
                *fits = WriteImageTail(out_, style_, image_start);
            }
        }
        if (!*fits) {
            out_.set_cursor(start);
            return OverflowSize(out_, start, window_);
        }
        return out_.cursor() - start;
    }

    void Rewind(uint8_t *to) { out_.set_cursor(to); }
    uint8_t *cursor() const { return out_.cursor(); }
    int32_t written() const { return static_cast<int32_t>(out_.written()); }

private:
    const FrameRequest &r_;
    LayoutInfo layout_;
    RateWindow window_;
    ScanCoderFn scan_;
    ByteOutput out_;
    int style_;
    bool dht_;
    QuantSet quant_;
};

}  // namespace

int32_t EncodeFrame(const FrameRequest &r, ScanCoderFn scan) {
    LayoutInfo layout;
    if (!DescribeLayout(r.layout, &layout)) return 0;
    if (r.dst == nullptr || r.src == nullptr || r.capacity <= 0) return 0;
    if (r.width <= 0 || r.height <= 0 || r.width > kMaxJpegDimension) return 0;

    const uint32_t flags = r.flags;
    const bool fields = (flags & MJPG_FLAG_FIELDS) != 0;
    const bool one_field = fields && (flags & MJPG_FLAG_ONE_FIELD) != 0;
    const bool swap = (flags & MJPG_FLAG_SWAP_POLARITY) != 0;
    const bool rate = (flags & MJPG_FLAG_RATE_CONTROL) != 0;
    const bool retry = rate && (flags & MJPG_FLAG_RETRY) != 0;
    const int lines = fields ? r.height / 2 : r.height;
    if (lines <= 0 || lines > kMaxJpegDimension) return 0;

    int32_t local_state[2] = {256, 0};
    int32_t *state = r.state != nullptr ? r.state : local_state;

    // Rate control: per-image target and window.
    const bool per_field = fields && !one_field;
    const int64_t target = per_field ? (r.quality >> 1) : r.quality;
    const RateWindow window = MakeRateWindow(r.quality, per_field);
    int h = 0;
    if (rate) {
        h = state[1] != 0 ? std::clamp(state[1], 1, 256) : InitialScaleRoot(r.height, target);
    }
    const int quality_scale = ScaleFromQuality(r.quality);
    auto scale = [&] { return rate ? ScaleFromRoot(h) : quality_scale; };

    FrameCoder coder(r, layout, window, scan);
    coder.SetScale(scale());
    const uint8_t *src = r.src;
    const ptrdiff_t stride = r.stride;
    bool fits = false;

    // Codes an image, once more with a corrected scale when it misses the
    // window under MJPG_FLAG_RETRY. Returns the size of the first attempt.
    int64_t last_size = 0;
    auto code_with_retry = [&](const uint8_t *image_src, ptrdiff_t pitch, uint8_t polarity) {
        uint8_t *const start = coder.cursor();
        const int64_t first = coder.CodeImage(image_src, pitch, lines, polarity, &fits);
        last_size = first;
        if (retry && window.Misses(first)) {
            coder.Rewind(start);
            h = CorrectScaleRoot(h, target, first);
            coder.SetScale(scale());
            last_size = coder.CodeImage(image_src, pitch, lines, polarity, &fits);
        }
        return first;
    };

    if (!fields) {
        const int64_t first = code_with_retry(src, stride, 0);
        if (rate) state[1] = CorrectScaleRoot(h, target, first);
        return fits ? coder.written() : 0;
    }

    int p = (flags & MJPG_FLAG_FIELD_ORDER) ? 1 : 0;
    if (swap) p ^= 1;
    const uint8_t *even = src;
    const uint8_t *odd = src + stride;
    const uint8_t *first_field = p ? even : odd;
    const uint8_t *second_field = p ? odd : even;
    const ptrdiff_t pitch = 2 * stride;

    const uint8_t first_polarity = one_field ? 0 : (swap ? 2 : 1);
    code_with_retry(first_field, pitch, first_polarity);
    if (!fits) {
        if (rate) state[1] = CorrectScaleRoot(h, target, last_size);
        return 0;
    }
    if (one_field) {
        if (rate) state[1] = CorrectScaleRoot(h, target, last_size);
        return coder.written();
    }
    if (rate) h = CorrectScaleRoot(h, target, last_size);
    coder.SetScale(scale());
    code_with_retry(second_field, pitch, swap ? 1 : 2);
    if (rate) state[1] = CorrectScaleRoot(h, target, last_size);
    return fits ? coder.written() : 0;
}

}  // namespace vex::mjpg
