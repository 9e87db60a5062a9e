// Random sizes, strides, layouts, flags and capacities, with the source and
// output buffers ending at an inaccessible page: no read or write outside
// them, ever (and under AddressSanitizer, not before them either).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "pl_enc_mjpg.h"
#include "test_frames.h"

namespace vex::mjpg::test {
namespace {

// `size` bytes whose last byte is followed by a page that cannot be touched.
class GuardedBuffer {
public:
    // Runs 300 seeded random encodes with the source and the destination each in a GuardedBuffer,
    // whose data ends right before a PROT_NONE page, so any access past the end faults. Each
    // iteration picks a frame size, a layout, a positive or negative stride with slack, random
    // flags and quality, and a capacity from tiny to ample. The public entry gets either a state
    // array or none. Beyond not faulting, the test checks only that the returned count lies
    // between 0 and the capacity, and that style-0 output starts with FF D8.
    explicit GuardedBuffer(size_t size) : size_(size) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // Rounds the size up to whole pages and adds one more for the guard. With 4096-byte pages,
        // 5000 bytes maps 12288 bytes, and data_ starts at offset 3192 so its last byte sits just
        // below the guard page.
        mapped_ = (size + page - 1) / page * page + page;
        base_ = static_cast<uint8_t *>(
            mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED) throw std::bad_alloc();
        mprotect(base_ + mapped_ - page, page, PROT_NONE);
        data_ = base_ + mapped_ - page - size;
    }
    // Unmaps the whole region, guard page included.
    ~GuardedBuffer() { munmap(base_, mapped_); }
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    uint8_t *data() { return data_; }
    size_t size() const { return size_; }

private:
    size_t size_;
    size_t mapped_;
    uint8_t *base_;
    uint8_t *data_;
};

struct Layout {
    uint32_t fourcc;  // 0: internal entry
    uint32_t layout;
    int bpp;
};

const Layout kLayouts[] = {
    {MJPG_FOURCC('Y', 'U', 'Y', '2'), 0, 2}, {MJPG_FOURCC('U', 'Y', 'V', 'Y'), 0, 2},
    {MJPG_FOURCC('V', 'Y', 'U', 'Y'), 0, 2}, {MJPG_FOURCC('Y', 'u', 'Y', 'v'), 0, 2},
    {MJPG_FOURCC('B', 'G', 'R', '3'), 0, 3}, {MJPG_FOURCC('B', 'G', 'R', '4'), 0, 4},
    {MJPG_FOURCC('B', 'G', 'R', 'A'), 0, 4}, {MJPG_FOURCC('R', '5', '5', '5'), 0, 2},
    {MJPG_FOURCC('R', '5', '6', '5'), 0, 2}, {0, MJPG_LAYOUT_BGR24_FULL, 3},
    {0, MJPG_LAYOUT_BGRX32_FULL, 4},         {0, MJPG_LAYOUT_BGRA32_FULL, 4},
};

TEST(Fuzz, NoAccessOutsideTheBuffers) {
    std::mt19937 rng(20261212);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int iteration = 0; iteration < 300; ++iteration) {
        // Mostly small frames, some up to 2100 x 1200.
        const bool large = iteration % 10 == 0;
        const int w = large ? pick(1, 2100) : pick(1, 80);
        const int h = large ? pick(1, 1200) : pick(1, 50);
        const Layout &l = kLayouts[pick(0, int(std::size(kLayouts)) - 1)];
        const int line = w * l.bpp;
        // The stride is the line length plus 0 to 51 bytes of slack (0-3 times 0-17), with a
        // random sign.
        const int stride = (pick(0, 1) ? 1 : -1) * (line + pick(0, 3) * pick(0, 17));
        uint32_t flags =
            uint32_t(rng()) & (MJPG_FLAG_DHT | MJPG_FLAG_ONE_FIELD | MJPG_FLAG_FIELD_ORDER |
                               MJPG_FLAG_SWAP_POLARITY | MJPG_FLAG_RETRY | MJPG_FLAG_RATE_CONTROL |
                               MJPG_FLAG_FIELDS | MJPG_FLAG_ALPHA | MJPG_HEADER_STYLE_MASK);
        const int32_t quality =
            (flags & MJPG_FLAG_RATE_CONTROL) ? pick(-100, 200000) : pick(-10, 110);

        // Source: the last line ends the allocation.
        const size_t src_size = size_t(std::abs(stride)) * size_t(h - 1) + size_t(line);
        GuardedBuffer src(src_size);
        for (size_t i = 0; i < src_size; ++i) src.data()[i] = uint8_t(rng());
        // With a negative stride, line0 is the highest line in memory and later lines go down, so
        // line0 is the one that ends at the guard.
        const uint8_t *line0 =
            stride > 0 ? src.data() : src.data() + size_t(-stride) * size_t(h - 1);

        const int roll = pick(0, 3);
        // A quarter of the time the capacity is at most 700 bytes and another quarter at most
        // 20000; otherwise it is 4 bytes per pixel plus 4096, so the encoder also meets buffers
        // that may be too small.
        const size_t capacity = roll == 0   ? size_t(pick(0, 700))
                                : roll == 1 ? size_t(pick(0, 20000))
                                            : size_t(w) * size_t(h) * 4 + 4096;
        // A zero capacity still maps one byte so dst.data() is a valid pointer; the encoder is
        // told the real capacity.
        GuardedBuffer dst(std::max<size_t>(capacity, 1));
        // The second state value is random and may be negative; the public entry is sometimes
        // given no state at all.
        int32_t state[2] = {256, pick(-3, 300)};
        int32_t n;
        if (l.fourcc != 0) {
            n = CompressBuffer_MJPG(line0, stride, dst.data(), int32_t(capacity), w, h, quality,
                                    flags, l.fourcc, 0, pick(0, 1) ? state : nullptr);
        } else {
            n = CompressBufferMJPEGInternal(dst.data(), int32_t(capacity), line0, stride, w, h,
                                            flags, l.layout, state, quality);
        }
        ASSERT_GE(n, 0);
        ASSERT_LE(size_t(n), capacity);
        // Only style 0 is required here to begin with the SOI bytes.
        if (n > 0 && (flags & MJPG_HEADER_STYLE_MASK) == 0) {
            ASSERT_EQ(dst.data()[0], 0xFF);
            ASSERT_EQ(dst.data()[1], 0xD8);
        }
    }
}

}  // namespace
}  // namespace vex::mjpg::test
