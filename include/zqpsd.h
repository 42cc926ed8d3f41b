/*
 * zqpsd: read and write layered Photoshop documents (PSD version 1, RGB,
 * 8 bits per channel).
 *
 * The library keeps one reader and one writer at a time, each in a
 * process-wide slot. Every function that reports a status returns 0 on
 * success and one of the ZQPSD_ERR_ codes below otherwise; no exception ever
 * leaves the library. Call it from one thread at a time.
 *
 * Pixel buffers are 4 bytes per pixel in memory order blue, green, red, alpha
 * (alpha 255 opaque, colour not premultiplied), rows from the top down,
 * packed with a pitch of exactly 4 x width bytes. Every buffer goes with a
 * RECT in document pixels (right and bottom exclusive) and holds
 * 4 x width x height bytes.
 *
 * Windows: the functions use the __stdcall convention and the DLL exports
 * them by plain name at fixed ordinals. Elsewhere they use the platform's
 * default convention.
 */
#ifndef ZQPSD_H
#define ZQPSD_H

#include "zqpsd_status.h"

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#define ZQPSD_CALL __stdcall
#else
#define ZQPSD_CALL
/* The Win32 rectangle: left, top, right, bottom; right and bottom exclusive. */
typedef struct tagRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} RECT;
#endif

#if defined(ZQPSD_BUILDING_LIBRARY) && !defined(_WIN32)
#define ZQPSD_API __attribute__((visibility("default")))
#else
#define ZQPSD_API
#endif

#ifdef __cplusplus
#define ZQPSD_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define ZQPSD_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---- Records ----------------------------------------------------------- */

/* One layer's information, filled by ZqPsdLoad_GetImageInfo and taken by
 * ZqPsdSave_SetLayer. 112 bytes, little-endian, no padding. */
typedef struct PsdLayerInfo {
    int32_t index;       /* in: layer index; negative selects the composite */
    int32_t groupId;     /* layer group id; -1 for stored 0 and the composite */
    RECT bounds;         /* layer rectangle in document pixels */
    char name[68];       /* zero-terminated, at most 67 bytes of text */
    int32_t visible;     /* 1 visible, 0 hidden */
    char blendMode[4];   /* blend mode key as stored, e.g. "norm" */
    uint8_t reserved[4]; /* byte 0 is 0 (ends blendMode as text) */
    int32_t opacity;     /* 0 to 255 */
    int32_t maskEnabled; /* 1 when the layer mask is enabled */
} PsdLayerInfo;

/* Options for ZqPsdSave_Open. 28 bytes.
 *
 * hwnd: where progress goes, one message per layer written, with wParam as
 * given and the percentage done (1..100) as lParam; 0 for none. On Windows it
 * is a window handle (64-bit Windows keeps them within 32 bits) and the
 * message is posted with PostMessageA. Elsewhere it is a file descriptor,
 * for example the write end of a pipe that the host polls: each message is
 * one 12-byte record, uint32 message, uint32 wParam, int32 lParam in host
 * byte order, written without ever blocking; a record that cannot be written
 * at once is dropped.
 *
 * flags: bit 1 (value 2) set writes each layer's alpha as its transparency
 * channel; clear writes an opaque transparency channel and, for a layer with
 * any alpha other than 255, the alpha as a user mask. Without options the
 * alpha goes to the transparency channel. */
typedef struct PsdSaveOptions {
    uint32_t hwnd;
    uint32_t message;
    uint32_t reserved0;
    uint32_t wParam;
    uint32_t reserved1;
    uint32_t flags;
    uint32_t reserved2;
} PsdSaveOptions;

#define ZQPSD_SAVE_ALPHA_AS_TRANSPARENCY 2u

/* ---- Rectangles and buffer sizes ----------------------------------------- */

/* Width and height of a rectangle, in 64 bits so that no difference of two
 * 32-bit coordinates overflows. */
ZQPSD_INLINE int64_t ZqPsd_RectWidth(const RECT* rect)
{
    return (int64_t)rect->right - rect->left;
}
ZQPSD_INLINE int64_t ZqPsd_RectHeight(const RECT* rect)
{
    return (int64_t)rect->bottom - rect->top;
}

/* The bytes of a pixel buffer for rect, 4 x width x height; 0 for a
 * rectangle with a side of 0. Returns -1 when no buffer of a 32-bit size can
 * hold the image: a side is negative while the other is not 0, or it needs
 * 4 GiB or more. */
ZQPSD_INLINE int64_t ZqPsd_ImageSize(const RECT* rect)
{
    const int64_t width = ZqPsd_RectWidth(rect);
    const int64_t height = ZqPsd_RectHeight(rect);
    if (width == 0 || height == 0) return 0;
    if (width < 0 || height < 0 || height > (int64_t)(UINT32_MAX / 4) / width) return -1;
    return 4 * width * height;
}

#define ZQPSD_OFFSET_CHECK(type, field, offset) \
    ZQPSD_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " offset")

ZQPSD_STATIC_ASSERT(sizeof(RECT) == 16, "RECT is 16 bytes");
ZQPSD_OFFSET_CHECK(RECT, left, 0);
ZQPSD_OFFSET_CHECK(RECT, top, 4);
ZQPSD_OFFSET_CHECK(RECT, right, 8);
ZQPSD_OFFSET_CHECK(RECT, bottom, 12);
ZQPSD_STATIC_ASSERT(sizeof(PsdLayerInfo) == 112, "PsdLayerInfo is 112 bytes");
ZQPSD_OFFSET_CHECK(PsdLayerInfo, index, 0);
ZQPSD_OFFSET_CHECK(PsdLayerInfo, groupId, 4);
ZQPSD_OFFSET_CHECK(PsdLayerInfo, bounds, 8);
ZQPSD_OFFSET_CHECK(PsdLayerInfo, name, 24);
ZQPSD_OFFSET_CHECK(PsdLayerInfo, visible, 92);
ZQPSD_OFFSET_CHECK(PsdLayerInfo, blendMode, 96);
ZQPSD_OFFSET_CHECK(PsdLayerInfo, reserved, 100);
ZQPSD_OFFSET_CHECK(PsdLayerInfo, opacity, 104);
ZQPSD_OFFSET_CHECK(PsdLayerInfo, maskEnabled, 108);
ZQPSD_STATIC_ASSERT(sizeof(PsdSaveOptions) == 28, "PsdSaveOptions is 28 bytes");
ZQPSD_OFFSET_CHECK(PsdSaveOptions, hwnd, 0);
ZQPSD_OFFSET_CHECK(PsdSaveOptions, message, 4);
ZQPSD_OFFSET_CHECK(PsdSaveOptions, reserved0, 8);
ZQPSD_OFFSET_CHECK(PsdSaveOptions, wParam, 12);
ZQPSD_OFFSET_CHECK(PsdSaveOptions, reserved1, 16);
ZQPSD_OFFSET_CHECK(PsdSaveOptions, flags, 20);
ZQPSD_OFFSET_CHECK(PsdSaveOptions, reserved2, 24);

/* ---- Library ----------------------------------------------------------- */

/* The number the legacy exports' hosts know them by, which stays as the
 * legacy interface stays: ZqPsdLoad_GetVersion() >= ZQPSD_LEGACY_VERSION
 * holds for every library that has them. The library's own version is
 * zqpsd_get_version's (zqpsd_document.h). */
#define ZQPSD_LEGACY_VERSION 104

/* Both return ZQPSD_LEGACY_VERSION, 104. */
ZQPSD_API int32_t ZQPSD_CALL ZqPsdLoad_GetVersion(void);
ZQPSD_API int32_t ZQPSD_CALL ZqPsd_GetVersion(void);

/* ---- Reading ----------------------------------------------------------- */

/* Opens a PSD file for reading. maxSize is the largest width and height the
 * caller accepts (values above 30001 count as 30001). reserved is never read.
 * Only a regular file is opened (never blocking, even on a FIFO), and not one
 * that a writer of this library is writing. Returns 0, 304 while a document
 * is open, or the code of the first fault (100 for a null fileName). If
 * another program cuts the file short while it is open, the calls that touch
 * the lost part return 303. */
ZQPSD_API int32_t ZQPSD_CALL ZqPsdLoad_Open(const char* fileName, uint32_t maxSize,
                                            const void* reserved);

/* Closes the open document; does nothing without one. */
ZQPSD_API void ZQPSD_CALL ZqPsdLoad_Close(void);

/* The number of layers of the open document, or 309 without one. */
ZQPSD_API int32_t ZQPSD_CALL ZqPsdLoad_GetLayerCount(void);

/* Fills *info for layer info->index, or for the composite when it is
 * negative. Returns 0, 309 or 311 (also for a null info). */
ZQPSD_API int32_t ZQPSD_CALL ZqPsdLoad_GetImageInfo(PsdLayerInfo* info);

/* Decodes layer index (negative: the composite) into pixels, a buffer of
 * size bytes that must hold 4 x width x height bytes of the layer's
 * rectangle (ZqPsd_ImageSize). The buffer starts as opaque white; colour
 * channels, the transparency channel and an enabled user mask are applied,
 * nothing else (not opacity, blend mode or visibility). On success *rect
 * receives the rectangle. Returns 0, 1 (also for a null rect, or null pixels
 * with a non-zero size; the buffer is then untouched), 301, 303, 309, 310,
 * 311 or 315. A call that fails while decoding leaves the buffer white with
 * the planes before the failing one placed. */
ZQPSD_API int32_t ZQPSD_CALL ZqPsdLoad_GetImage(int32_t index, void* pixels, uint32_t size,
                                                RECT* rect);

/* ---- Pixel utilities ----------------------------------------------------- */

/* Cuts the image of *rect to its part inside *clip, in place: the cut image
 * is packed at the start of pixels and *rect becomes its rectangle
 * (0, 0, 0, 0 when nothing remains). Null pointers change nothing. */
ZQPSD_API void ZQPSD_CALL ZqPsd_UnderScan(void* pixels, RECT* rect, const RECT* clip);
ZQPSD_API void ZQPSD_CALL ZqPsdLoad_UnderScan(void* pixels, RECT* rect, const RECT* clip);

/* Trims the image of *rect to the smallest rectangle holding every pixel of
 * alpha 2 or more, in place. Content spanning fewer than two columns or two
 * rows leaves the image unchanged; so do null pointers. */
ZQPSD_API void ZQPSD_CALL ZqPsd_Minimize(void* pixels, RECT* rect);
ZQPSD_API void ZQPSD_CALL ZqPsdLoad_Minimize(void* pixels, RECT* rect);

/* ---- Writing ----------------------------------------------------------- */

/* Creates (or truncates) fileName and starts a new document; options may be
 * null. userParam is never used. A writer still open is abandoned without
 * writing. Returns 0, 100 (the file cannot be created, is held by a reader of
 * this library, is a FIFO or socket, or fileName is null) or 315. */
ZQPSD_API int32_t ZQPSD_CALL ZqPsdSave_Open(const char* fileName, int32_t userParam,
                                            const PsdSaveOptions* options);

/* Sets the composite image (pixels may be null: an opaque white merged
 * image). width and height become the document's size. The buffer must stay
 * valid and unchanged until ZqPsdSave_Close returns. Returns 0 or 309. */
ZQPSD_API int32_t ZQPSD_CALL ZqPsdSave_SetImage(const void* pixels, int32_t width, int32_t height);

/* Appends a layer; the first one appended is the bottom of the stack. The
 * record is copied; the pixels (4 x width x height bytes of info->bounds) must
 * stay valid and unchanged until ZqPsdSave_Close returns; a layer without
 * pixels (a side of 0) may pass null. Returns 0, 309, 315, or 318 for a null
 * info or null pixels of a layer with pixels (nothing is appended). */
ZQPSD_API int32_t ZQPSD_CALL ZqPsdSave_SetLayer(const void* pixels, const PsdLayerInfo* info);

/* Writes the whole document and closes the writer, on success and on failure
 * alike. While it writes, readers of this library are kept out of the file.
 * Returns 0, 100 (the file stays held by a reader), 309, 312, 315, 316, 317
 * or 318; after a failure the file is left empty, so that nothing takes it
 * for a document. */
ZQPSD_API int32_t ZQPSD_CALL ZqPsdSave_Close(void);

#ifdef __cplusplus
}
#endif

#endif /* ZQPSD_H */
