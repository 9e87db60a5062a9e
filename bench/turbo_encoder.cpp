/*
 * Encodes pictures with libjpeg as baseline 4:2:2 JPEG into a reused 32 MiB buffer owned by
 * TurboEncoder. Each Encode method builds a Compressor for one picture, starts it, feeds its lines
 * and calls Finish, which returns the size or throws if the picture did not fit.
 */
#include "turbo_encoder.h"

#include <cstdio>
#include <stdexcept>

extern "C" {
#include <jpeglib.h>
}

namespace vex::mjpg::bench {

namespace {

struct Compressor {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // These are members because jpeg_mem_dest keeps their addresses and updates them while it
    // writes.
    unsigned char *buf;
    unsigned long size;

    Compressor(std::vector<uint8_t> &out, const unsigned int q[2][64], int width, int height,
               J_COLOR_SPACE in_space, int components) {
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_compress(&cinfo);
        buf = out.data();
        size = out.size();
        jpeg_mem_dest(&cinfo, &buf, &size);
        cinfo.image_width = static_cast<JDIMENSION>(width);
        cinfo.image_height = static_cast<JDIMENSION>(height);
        cinfo.input_components = components;
        cinfo.in_color_space = in_space;
        // jpeg_set_defaults needs in_color_space set first, and jpeg_set_colorspace resets the
        // sampling factors, so these steps must stay in this order.
        jpeg_set_defaults(&cinfo);
        jpeg_set_colorspace(&cinfo, JCS_YCbCr);
        cinfo.dct_method = JDCT_IFAST;
        cinfo.optimize_coding = FALSE;
        cinfo.write_JFIF_header = FALSE;
        cinfo.comp_info[0].h_samp_factor = 2;
        cinfo.comp_info[0].v_samp_factor = 1;
        for (int c = 1; c < 3; ++c) {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
        // A scale of 100 uses the tables as given, and TRUE clamps entries to the baseline range
        // 1..255.
        jpeg_add_quant_table(&cinfo, 0, q[0], 100, TRUE);
        jpeg_add_quant_table(&cinfo, 1, q[1], 100, TRUE);
    }
    ~Compressor() { jpeg_destroy_compress(&cinfo); }

    size_t Finish(std::vector<uint8_t> &out) {
        jpeg_finish_compress(&cinfo);
        // The memory destination switches to a buffer of its own when the given one fills, so a
        // changed pointer means out_ was too small.
        if (buf != out.data()) throw std::runtime_error("output buffer too small");
        return size;
    }
};

}  // namespace

TurboEncoder::TurboEncoder(const uint8_t q_luma[64], const uint8_t q_chroma[64]) : out_(32 << 20) {
    for (int i = 0; i < 64; ++i) {
        q_[0][i] = q_luma[i];
        q_[1][i] = q_chroma[i];
    }
}

size_t TurboEncoder::EncodePlanes(const vex::mjpg::test::Planes &p, int first_line, int line_step) {
    const int height = (p.height - first_line + line_step - 1) / line_step;
    Compressor c(out_, q_, p.width, height, JCS_YCbCr, 3);
    c.cinfo.raw_data_in = TRUE;
    jpeg_start_compress(&c.cinfo, TRUE);
    const int cw = p.chroma_width();
    JSAMPROW y[8], cb[8], cr[8];
    JSAMPARRAY planes[3] = {y, cb, cr};
    for (int row = 0; row < height; row += 8) {
        for (int i = 0; i < 8; ++i) {
            // Raw input takes 8 lines per call, so past the last line that line is repeated to
            // fill the final block row.
            const int line = first_line + std::min(row + i, height - 1) * line_step;
            y[i] = const_cast<JSAMPROW>(&p.y[static_cast<size_t>(line) * p.width]);
            cb[i] = const_cast<JSAMPROW>(&p.cb[static_cast<size_t>(line) * cw]);
            cr[i] = const_cast<JSAMPROW>(&p.cr[static_cast<size_t>(line) * cw]);
        }
        jpeg_write_raw_data(&c.cinfo, planes, 8);
    }
    return c.Finish(out_);
}

size_t TurboEncoder::EncodeBgrx(const uint8_t *bgrx, int width, int height, int stride) {
    Compressor c(out_, q_, width, height, JCS_EXT_BGRX, 4);
    jpeg_start_compress(&c.cinfo, TRUE);
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        // libjpeg converts BGRX to YCbCr itself, one scanline per call.
        JSAMPROW row =
            const_cast<JSAMPROW>(bgrx + static_cast<size_t>(c.cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&c.cinfo, &row, 1);
    }
    return c.Finish(out_);
}

}  // namespace vex::mjpg::bench
