/* Motion-JPEG compression library: one uncompressed frame in, one baseline
 * JPEG image (or two field images) out. Plain C interface; no state is kept
 * between calls except word 1 of the caller's rate-control record. */
#ifndef PL_ENC_MJPG_H
#define PL_ENC_MJPG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PL_ENC_MJPG_API __attribute__((visibility("default")))
#else
#define PL_ENC_MJPG_API
#endif

/* Flag word of the compression calls. Bits not listed are ignored. */
#define MJPG_FLAG_DHT 0x00000001u           /* write the four standard Huffman tables */
#define MJPG_FLAG_ONE_FIELD 0x00000002u     /* with FIELDS: code the first field only */
#define MJPG_FLAG_FIELD_ORDER 0x00000004u   /* 1: even source lines are coded first */
#define MJPG_FLAG_SWAP_POLARITY 0x00000020u /* invert FIELD_ORDER, exchange polarity bytes */
#define MJPG_FLAG_RETRY 0x00000080u         /* with RATE_CONTROL: re-code a missed image once */
#define MJPG_FLAG_RATE_CONTROL 0x00010000u  /* quality is a target size in bytes */
#define MJPG_FLAG_FIELDS 0x00020000u        /* code two field images */
#define MJPG_FLAG_ALPHA 0x00040000u         /* "BGRA" only: append the alpha block */
#define MJPG_HEADER_STYLE_MASK 0x00F00000u  /* header style in bits 20-23 */
#define MJPG_HEADER_STYLE_SHIFT 20
#define MJPG_HEADER_STYLE(s) (((uint32_t)(s) << MJPG_HEADER_STYLE_SHIFT) & MJPG_HEADER_STYLE_MASK)

/* Header styles: 0, 3, 4 AVI1 with size fields (0 and 4 with DRI), 1 and 2
 * short AVI1 (1 with a COM segment), 5 and 7 JFIF 1.00 / 1.02 without padding.
 * Any other value selects style 0. */

/* Four-character codes, as the little-endian value of their four characters. */
#define MJPG_FOURCC(a, b, c, d)                                                                \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
     ((uint32_t)(uint8_t)(d) << 24))

/* Layout codes taken by CompressBufferMJPEGInternal. */
#define MJPG_LAYOUT_YUY2 0x08C32332u     /* "YUY2", "YUYV": Y0 Cb Y1 Cr */
#define MJPG_LAYOUT_YUY2_ALT 0x08C42332u /* "YuYv" */
#define MJPG_LAYOUT_UYVY 0x08C32331u     /* "UYVY": Cb Y0 Cr Y1 */
#define MJPG_LAYOUT_UYVY_ALT 0x08C42331u /* "UyVy" */
#define MJPG_LAYOUT_VYUY 0x08032333u     /* "VYUY": Cr Y0 Cb Y1 */
#define MJPG_LAYOUT_BGR24 0x08C33320u    /* "BGR3" */
#define MJPG_LAYOUT_BGRX32 0x08C34323u   /* "BGR4" */
#define MJPG_LAYOUT_BGRA32 0x08C34324u   /* "BGRA" */
#define MJPG_LAYOUT_RGB555 0x08C32326u   /* "R555" */
#define MJPG_LAYOUT_RGB565 0x08C32325u   /* "R565" */
/* Internal-only layouts: full-range (JFIF-style) conversion. */
#define MJPG_LAYOUT_BGR24_FULL 0x08C43320u
#define MJPG_LAYOUT_BGRX32_FULL 0x08C44323u
#define MJPG_LAYOUT_BGRA32_FULL 0x08C44324u

/* Compresses one frame. Returns the number of bytes written to dst (padding
 * and alpha block included), or 0 when nothing could be written: an unknown
 * fourcc, a size a JPEG frame cannot carry, or output that does not fit in
 * dstCapacity. state is {word 0 (unused, 256 by default), scale root}; it may
 * be null. */
PL_ENC_MJPG_API int32_t CompressBuffer_MJPG(const void *src, int32_t srcStride, void *dst,
                                            int32_t dstCapacity, int32_t width, int32_t height,
                                            int32_t quality, uint32_t flags, uint32_t fourcc,
                                            int32_t reserved, int32_t *state);

/* The same without the fourcc mapping and the alpha block. state must not be
 * null. */
PL_ENC_MJPG_API int32_t CompressBufferMJPEGInternal(void *dst, int32_t dstCapacity, const void *src,
                                                    int32_t srcStride, int32_t width,
                                                    int32_t height, uint32_t flags, uint32_t layout,
                                                    int32_t *state, int32_t quality);

/* id 1 returns MJPG_Compress_GetInfo; every other id returns null. */
PL_ENC_MJPG_API void *MJPG_Compress_GetAPIExt(int32_t id);

/* Reached through MJPG_Compress_GetAPIExt(1). Items: 1 module name, 2 the
 * integer 4, 3 the integer 1, 4 version text, 5 platform text. Texts are
 * written without a terminating zero; out must hold 64 bytes. Returns 0 on
 * success, 1 on failure. */
typedef int32_t (*MJPG_Compress_GetInfo_t)(int32_t item, void *out);

#define MJPG_GETAPI_INFO 1
#define MJPG_INFO_NAME 1
#define MJPG_INFO_ITEM2 2
#define MJPG_INFO_ITEM3 3
#define MJPG_INFO_VERSION 4
#define MJPG_INFO_PLATFORM 5

#ifdef __cplusplus
}
#endif

#endif /* PL_ENC_MJPG_H */
