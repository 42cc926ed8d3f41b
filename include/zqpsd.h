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
#define ZQPSD_INLINE inline
extern "C" {
#else
#define ZQPSD_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#define ZQPSD_INLINE static inline
#endif

/* ---- Version ----------------------------------------------------------- */

/* The version of this header. ZqPsdLoad_GetVersion reports the version of
 * the library that is loaded, as the number ZQPSD_VERSION: 100 x major +
 * 10 x minor + patch, 104 for 1.0.4. A host that needs at least the
 * behaviour of this header checks ZqPsdLoad_GetVersion() >= ZQPSD_VERSION. */
#define ZQPSD_VERSION_MAJOR 1
#define ZQPSD_VERSION_MINOR 0
#define ZQPSD_VERSION_PATCH 4
#define ZQPSD_VERSION (ZQPSD_VERSION_MAJOR * 100 + ZQPSD_VERSION_MINOR * 10 + ZQPSD_VERSION_PATCH)

/* ---- Limits ------------------------------------------------------------ */

/* The largest width and height ZqPsdLoad_Open accepts (a smaller maxSize
 * lowers it). */
#define ZQPSD_READER_MAX_SIDE 30001
/* The largest width and height of a document the writer stores; the smallest
 * is 1. */
#define ZQPSD_WRITER_MAX_SIDE 30000
/* The most layers a document holds (its layer count is a signed 16-bit
 * field). */
#define ZQPSD_MAX_LAYERS 32767
/* The most bytes of a layer name; PsdLayerInfo.name holds them and a
 * terminating zero. */
#define ZQPSD_MAX_NAME_LENGTH 67
/* The most channels a document header may declare; 24 or more is refused. */
#define ZQPSD_MAX_CHANNELS 23

/* ---- Status codes ------------------------------------------------------ */

#define ZQPSD_OK 0
/* At open: a layer channel is neither raw (0) nor RLE (1), for example ZIP.
 * At extraction: the buffer is smaller than 4 x width x height bytes, or the
 * layer is too large for any buffer. */
#define ZQPSD_ERR_COMPRESSION_OR_SIZE 1
/* The file cannot be opened, created or mapped, is 4 GiB or larger, or is
 * held by a reader of this library while a writer would truncate it. */
#define ZQPSD_ERR_FILE 100
/* At open: the layer group resource (1026) holds fewer than two bytes per
 * layer. At extraction: a malformed plane or another unexpected failure. */
#define ZQPSD_ERR_INVALID 301
/* The file is truncated or a position derived from it lies outside the file,
 * or a layer record's blend-mode signature is not "8BIM". */
#define ZQPSD_ERR_OUT_OF_BOUNDS 303
/* A document is already open for reading. */
#define ZQPSD_ERR_ALREADY_OPEN 304
/* Not a PSD version 1 file, or it declares 24 or more channels. */
#define ZQPSD_ERR_NOT_PSD 305
/* The document's width or height exceeds the size limit. */
#define ZQPSD_ERR_TOO_LARGE 306
/* The colour mode is not RGB. */
#define ZQPSD_ERR_NOT_RGB 307
/* The depth is not 8 bits per channel. */
#define ZQPSD_ERR_NOT_8BIT 308
/* No reader (ZqPsdLoad_) or no writer (ZqPsdSave_) is open. */
#define ZQPSD_ERR_NOT_OPEN 309
/* A plane's run-length data does not fit its rows. */
#define ZQPSD_ERR_BAD_RLE 310
/* The layer index is not below the number of layers. */
#define ZQPSD_ERR_BAD_INDEX 311
/* A write to the output file failed. */
#define ZQPSD_ERR_WRITE 312
/* Memory cannot be obtained. */
#define ZQPSD_ERR_NO_MEMORY 315
/* The writer was closed before ZqPsdSave_SetImage gave it a composite. */
#define ZQPSD_ERR_NO_IMAGE 316
/* Nothing to write: no layer and a null composite. */
#define ZQPSD_ERR_NOTHING_TO_WRITE 317
/* The document cannot be stored as PSD version 1: a composite side outside
 * 1..30000, inverted layer bounds, more than 32767 layers, or sections too
 * long for their 32-bit length fields. Nothing was written. */
#define ZQPSD_ERR_UNREPRESENTABLE 318
/* An internal error of the library, not a fault of the document or the
 * call. It is a bug: please report it with the input that caused it. */
#define ZQPSD_ERR_INTERNAL 319
/* Document API (zqpsd_document.h): an argument the call cannot take: a null
 * handle or pointer, an unknown flag, a row stride below the image's row, a
 * value outside its range, or a call out of order (a group ended that was
 * never begun, or still open when the writer is closed). */
#define ZQPSD_ERR_ARGUMENT 320
/* Document API: the caller's buffer is smaller than the result needs;
 * nothing was written to it. */
#define ZQPSD_ERR_BUFFER_TOO_SMALL 321
/* Document API: the layer has no user mask. */
#define ZQPSD_ERR_NO_MASK 322
/* Document API: the process may open no more files; its limit of open
 * descriptors (handles on Windows) is reached. Each open document holds its
 * file until zqpsd_close. The legacy exports give 100 instead. */
#define ZQPSD_ERR_TOO_MANY_FILES 323

/* The one-line meaning of a status code, as text. */
ZQPSD_INLINE const char* ZqPsd_StatusText(int32_t status)
{
    switch (status) {
        case ZQPSD_OK: return "success";
        case ZQPSD_ERR_COMPRESSION_OR_SIZE:
            return "unsupported channel compression, or pixel buffer too small";
        case ZQPSD_ERR_FILE: return "the file cannot be opened, created or mapped";
        case ZQPSD_ERR_INVALID: return "malformed document data";
        case ZQPSD_ERR_OUT_OF_BOUNDS: return "the file is truncated or points outside itself";
        case ZQPSD_ERR_ALREADY_OPEN: return "a document is already open for reading";
        case ZQPSD_ERR_NOT_PSD: return "not a PSD version 1 file, or 24 or more channels";
        case ZQPSD_ERR_TOO_LARGE: return "the document exceeds the size limit";
        case ZQPSD_ERR_NOT_RGB: return "the colour mode is not RGB";
        case ZQPSD_ERR_NOT_8BIT: return "the depth is not 8 bits per channel";
        case ZQPSD_ERR_NOT_OPEN: return "no document is open";
        case ZQPSD_ERR_BAD_RLE: return "run-length data does not fit its rows";
        case ZQPSD_ERR_BAD_INDEX: return "layer index out of range";
        case ZQPSD_ERR_WRITE: return "a write to the output file failed";
        case ZQPSD_ERR_NO_MEMORY: return "out of memory";
        case ZQPSD_ERR_NO_IMAGE: return "no composite image was set";
        case ZQPSD_ERR_NOTHING_TO_WRITE: return "nothing to write";
        case ZQPSD_ERR_UNREPRESENTABLE: return "the document cannot be stored as PSD";
        case ZQPSD_ERR_INTERNAL: return "internal error of the library";
        case ZQPSD_ERR_ARGUMENT: return "invalid argument";
        case ZQPSD_ERR_BUFFER_TOO_SMALL: return "the buffer is too small";
        case ZQPSD_ERR_NO_MASK: return "the layer has no user mask";
        case ZQPSD_ERR_TOO_MANY_FILES: return "the process has too many open files";
        default: return "unknown status";
    }
}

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

/* Both return the version of the library, ZQPSD_VERSION of the header it was
 * built with (104 for 1.0.4). */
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
