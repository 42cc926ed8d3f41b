/*
 * zqpsd: the version, limits and status codes that both of the library's
 * interfaces share (zqpsd.h, the legacy exports, and zqpsd_document.h, the
 * document API). It needs nothing but <stdint.h>.
 */
#ifndef ZQPSD_STATUS_H
#define ZQPSD_STATUS_H

#include <stdint.h>

#ifdef __cplusplus
#define ZQPSD_INLINE inline
extern "C" {
#else
#define ZQPSD_INLINE static inline
#endif

/* ---- Version ----------------------------------------------------------- */

/* The version of this header. zqpsd_get_version (zqpsd_document.h) reports
 * the version of the library that is loaded as the number ZQPSD_VERSION:
 * 100 x major + 10 x minor + patch, 110 for 1.1.0. A host that needs at
 * least the behaviour of this header checks
 * zqpsd_get_version() >= ZQPSD_VERSION. The legacy exports keep the number
 * they have always given (ZQPSD_LEGACY_VERSION, zqpsd.h). */
#define ZQPSD_VERSION_MAJOR 1
#define ZQPSD_VERSION_MINOR 1
#define ZQPSD_VERSION_PATCH 0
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
/* Document API: a plane's ZIP data is corrupt or does not inflate to
 * exactly the plane's samples. */
#define ZQPSD_ERR_BAD_ZIP 323
/* Document API: the process may open no more files; its limit of open
 * descriptors (handles on Windows) is reached. Each open document holds its
 * file until zqpsd_close. The legacy exports give 100 instead. */
#define ZQPSD_ERR_TOO_MANY_FILES 324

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
        case ZQPSD_ERR_BAD_ZIP: return "ZIP data does not inflate to its plane";
        case ZQPSD_ERR_TOO_MANY_FILES: return "the process has too many open files";
        default: return "unknown status";
    }
}

#ifdef __cplusplus
}
#endif

#endif /* ZQPSD_STATUS_H */
