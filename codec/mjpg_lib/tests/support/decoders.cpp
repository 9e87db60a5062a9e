/*
 * Decodes a test stream with libjpeg and with FFmpeg into Planes holding Y at full size and Cb and
 * Cr at chroma_width() per row. Anything that is not 4:2:2 YCbCr is rejected. The libjpeg path
 * replaces the default error handling: OnError records the message and longjmps back into
 * DecodeWithLibjpeg, while OnMessage records the first warning and counts it, so a warning also
 * fails the decode. The FFmpeg path sends one packet, receives one frame and copies its rows. Both
 * report the reason in *error and return false on failure.
 */
#include "decoders.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

namespace vex::mjpg::test {

namespace {

// pub must stay first so that cinfo->err, which points at pub, can be cast back to the whole
// struct.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    std::string message;
};

// Never returns: it jumps back to the setjmp in DecodeWithLibjpeg after keeping the formatted
// message.
void OnError(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    char buf[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buf);
    err->message = buf;
    longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
    // Only the first message is kept. Trace messages (level 0 and above) are ignored.
    if (level < 0) {  // a warning: treat corrupt data as an error
        auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
        char buf[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, buf);
        if (err->message.empty()) err->message = buf;
        cinfo->err->num_warnings++;
    }
}

}  // namespace

bool DecodeWithLibjpeg(std::span<const uint8_t> image, Planes *out, std::string *error) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
    // Returns nonzero when OnError jumps here, after which the decompressor is released.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        *error = "libjpeg: " + err.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, image.data(), static_cast<unsigned long>(image.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Requires three components with luma sampled 2x1, as a 4:2:2 stream is.
    if (cinfo.num_components != 3 || cinfo.comp_info[0].h_samp_factor != 2 ||
        cinfo.comp_info[0].v_samp_factor != 1) {
        jpeg_destroy_decompress(&cinfo);
        *error = "libjpeg: not a 4:2:2 image";
        return false;
    }
    // Raw output returns the coded planes without colour conversion or upsampling, so the tests
    // see the encoder's samples directly.
    cinfo.raw_data_out = TRUE;
    cinfo.jpeg_color_space = JCS_YCbCr;
    cinfo.out_color_space = JCS_YCbCr;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    const int w = static_cast<int>(cinfo.output_width);
    const int h = static_cast<int>(cinfo.output_height);
    out->width = w;
    out->height = h;
    const int cw = out->chroma_width();
    out->y.assign(static_cast<size_t>(w) * h, 0);
    out->cb.assign(static_cast<size_t>(cw) * h, 0);
    out->cr.assign(static_cast<size_t>(cw) * h, 0);
    // Raw rows are padded to whole blocks.
    const int yw = static_cast<int>(cinfo.comp_info[0].width_in_blocks) * 8;
    const int chw = static_cast<int>(cinfo.comp_info[1].width_in_blocks) * 8;
    std::vector<uint8_t> ybuf(static_cast<size_t>(yw) * 8), cbbuf(static_cast<size_t>(chw) * 8),
        crbuf(static_cast<size_t>(chw) * 8);
    JSAMPROW yrows[8], cbrows[8], crrows[8];
    for (int i = 0; i < 8; ++i) {
        yrows[i] = ybuf.data() + i * yw;
        cbrows[i] = cbbuf.data() + i * chw;
        crrows[i] = crbuf.data() + i * chw;
    }
    JSAMPARRAY planes[3] = {yrows, cbrows, crrows};
    while (cinfo.output_scanline < cinfo.output_height) {
        const int row0 = static_cast<int>(cinfo.output_scanline);
        // Luma is sampled once vertically, so each call yields one 8-row band. The last band may
        // extend past h, and rows beyond h are dropped.
        jpeg_read_raw_data(&cinfo, planes, 8);
        for (int i = 0; i < 8 && row0 + i < h; ++i) {
            std::memcpy(&out->y[static_cast<size_t>(row0 + i) * w], yrows[i],
                        static_cast<size_t>(w));
            std::memcpy(&out->cb[static_cast<size_t>(row0 + i) * cw], cbrows[i],
                        static_cast<size_t>(cw));
            std::memcpy(&out->cr[static_cast<size_t>(row0 + i) * cw], crrows[i],
                        static_cast<size_t>(cw));
        }
    }
    jpeg_finish_decompress(&cinfo);
    // Read before the decompressor is destroyed.
    const long warnings = err.pub.num_warnings;
    jpeg_destroy_decompress(&cinfo);
    if (warnings != 0) {
        *error = "libjpeg warning: " + err.message;
        return false;
    }
    return true;
}

bool DecodeWithFfmpeg(std::span<const uint8_t> image, Planes *out, std::string *error) {
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr) {
        *error = "ffmpeg: no MJPEG decoder";
        return false;
    }
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    // Makes the decoder fail on bitstream and checksum errors instead of concealing them.
    ctx->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    bool ok = false;
    // FFmpeg reads past the packet end, so the copy carries zero padding that the packet size
    // excludes.
    std::vector<uint8_t> padded(image.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), image.data(), image.size());
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        *error = "ffmpeg: cannot open decoder";
    } else {
        pkt->data = padded.data();
        pkt->size = static_cast<int>(image.size());
        int rc = avcodec_send_packet(ctx, pkt);
        // The stream is a single image, so one packet should give one frame.
        if (rc >= 0) rc = avcodec_receive_frame(ctx, frame);
        if (rc < 0) {
            char buf[AV_ERROR_MAX_STRING_SIZE];
            av_strerror(rc, buf, sizeof buf);
            *error = std::string("ffmpeg: ") + buf;
        } else if (frame->format != AV_PIX_FMT_YUVJ422P && frame->format != AV_PIX_FMT_YUV422P) {
            *error = "ffmpeg: unexpected pixel format";
        } else if (frame->decode_error_flags != 0) {
            *error = "ffmpeg: decode errors";
        } else {
            const int w = frame->width, h = frame->height;
            out->width = w;
            out->height = h;
            const int cw = out->chroma_width();
            out->y.resize(static_cast<size_t>(w) * h);
            out->cb.resize(static_cast<size_t>(cw) * h);
            out->cr.resize(static_cast<size_t>(cw) * h);
            // Copied row by row because linesize may exceed the width.
            for (int r = 0; r < h; ++r) {
                std::memcpy(&out->y[static_cast<size_t>(r) * w],
                            frame->data[0] + r * frame->linesize[0], static_cast<size_t>(w));
                std::memcpy(&out->cb[static_cast<size_t>(r) * cw],
                            frame->data[1] + r * frame->linesize[1], static_cast<size_t>(cw));
                std::memcpy(&out->cr[static_cast<size_t>(r) * cw],
                            frame->data[2] + r * frame->linesize[2], static_cast<size_t>(cw));
            }
            ok = true;
        }
    }
    // Reached on every path, so the packet, frame and context are always freed.
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return ok;
}

}  // namespace vex::mjpg::test
