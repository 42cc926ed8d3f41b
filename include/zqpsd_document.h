/*
 * zqpsd document API: documents and writers as handles.
 *
 * Any number of documents and writers may be open at once, up to the
 * process' limit of open files (each open document holds its file; see
 * zqpsd_open_file), and calls on
 * different handles may run on different threads at the same time. A
 * document never changes once open: every query and every pixel read of one
 * document may also run on several threads at once. A writer is used by one
 * thread at a time.
 *
 * Every function returns a status: ZQPSD_OK (0) or one of the codes of
 * zqpsd_status.h (ZqPsd_StatusText gives each one's meaning), and
 * zqpsd_last_error says why in words. No function throws, and what one
 * allocates follows what the file really holds.
 *
 * Strings are UTF-8, paths included: POSIX systems take a path's bytes as
 * they are, and on Windows it goes to the wide (UTF-16) calls, so that any
 * name opens (the legacy exports keep their paths in the ANSI code page).
 *
 * Documents of every kind are read: PSD and PSB, every colour mode and
 * depth, raw, RLE and ZIP channels (zqpsd_format says which).
 *
 * Pixel buffers: 4 bytes per pixel, blue, green, red, alpha (or red, green,
 * blue, alpha with ZQPSD_PIXELS_RGBA), colour not premultiplied; rows from
 * the top down, `stride` bytes apart (at least 4 x width), `size` bytes in
 * all (at least stride x (height - 1) + 4 x width). An image with a side of
 * 0 needs no buffer: pixels may then be null.
 *
 * Layers are numbered as the file stores them, bottom of the stack first;
 * group records and the markers that close groups are layers too (see
 * zqpsd_layer_info.kind).
 */
#ifndef ZQPSD_DOCUMENT_H
#define ZQPSD_DOCUMENT_H

#include "zqpsd.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zqpsd_document zqpsd_document;
typedef struct zqpsd_writer zqpsd_writer;

/* ---- The library -------------------------------------------------------- */

/* The version of the library that is loaded, as ZQPSD_VERSION: 100 x major
 * + 10 x minor + patch. (The legacy ZqPsdLoad_GetVersion keeps answering
 * 104, the number its hosts know.) */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_version(void);

/* Why the last failed call of the document API on this thread failed, in
 * words: what was found and where, e.g. "layer 3, channel -1: ZIP
 * compression (2) is not read", or the status's own text when there is no
 * more to say. Copies it into text (capacity bytes, cut to fit,
 * zero-terminated; text may be null with capacity 0) and returns that
 * call's status, 0 when no call has failed on this thread. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_last_error(char* text, size_t capacity);

/* ---- Opening ------------------------------------------------------------ */

/* Opens the PSD file at path and reads its structure; *document receives the
 * handle, or null on failure. The file is mapped, not read into memory, and
 * held (shared with other readers) until zqpsd_close. Returns 0 or the
 * reader's codes of ZqPsdLoad_Open (100, 301, 303, 305 to 308, 315), 320
 * for a null document, and 324 when the process may open no more files:
 * each open document holds one descriptor (a handle on Windows), so the
 * process' limit of open files (often 1024 on Linux) bounds how many are
 * open at once. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_open_file(const char* path, zqpsd_document** document);

/* The same for a document held in memory: size bytes at data, which must
 * stay valid and unchanged until zqpsd_close. Returns 0, 100 for null data
 * or a size of 0, the reader's codes, or 320. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_open_memory(const void* data, size_t size,
                                               zqpsd_document** document);

/* Closes a document; a null handle is ignored. No other call on it may be
 * running or follow. */
ZQPSD_API void ZQPSD_CALL zqpsd_close(zqpsd_document* document);

/* ---- The document ------------------------------------------------------- */

typedef struct zqpsd_document_info {
    int32_t width;
    int32_t height;
    int32_t layer_count; /* every layer record, group records and markers included */
    int32_t channels;    /* planes of the merged image */
    /* 1 when the merged image is the real composite of the layers; 0 when
     * the file says it holds a placeholder (saved without the merged image:
     * image resource 1057). Files without that resource count as real. */
    int32_t has_real_composite;
    /* 1 when the file gives its resolution (image resource 1005). */
    int32_t has_resolution;
    double horizontal_resolution; /* pixels per inch; 0 without */
    double vertical_resolution;
} zqpsd_document_info;

/* Fills *info. Returns 0, or 320 for a null argument. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_document_info(const zqpsd_document* document,
                                                     zqpsd_document_info* info);

/* ---- Layers ------------------------------------------------------------- */

/* A layer with pixels of its own (also a text, shape, smart object or
 * adjustment layer: the library reports their stored pixels). */
#define ZQPSD_LAYER_PIXEL 0
/* The record of a group itself: its name, visibility, opacity and blend
 * mode. It is where the group starts seen from the top of the stack; in file
 * order (bottom first) it follows its members. */
#define ZQPSD_LAYER_GROUP_START 1
/* The hidden marker where a group ends, below its members: in file order it
 * comes before them. Writers name it "</Layer group>". */
#define ZQPSD_LAYER_GROUP_END 2

typedef struct zqpsd_layer_info {
    int32_t kind;   /* ZQPSD_LAYER_PIXEL, _GROUP_START or _GROUP_END */
    int32_t parent; /* index of the enclosing group's record; -1 at the top */
    int32_t depth;  /* number of enclosing groups; 0 at the top */
    RECT bounds;    /* in document pixels; groups usually store (0, 0, 0, 0) */
    int32_t visible;
    int32_t opacity;          /* 0 to 255 */
    int32_t has_fill_opacity; /* 1 when the file stores a fill opacity */
    int32_t fill_opacity;     /* 0 to 255; 255 without */
    int32_t clipping;         /* 1: clipped to the layer below */
    /* The blend mode key, zero-terminated, e.g. "norm"; for a group, the key
     * of its section divider when it has one ("pass" for pass-through). */
    char blend_mode[8];
    int32_t group_closed;       /* a group's record: 1 when shown closed */
    int32_t has_mask;           /* 1 when the layer has a user mask at all */
    RECT mask_bounds;           /* the user mask's rectangle; (0, 0, 0, 0) without */
    int32_t mask_default_color; /* 0 to 255: the mask outside its rectangle */
    int32_t mask_enabled;       /* 1 when the layer has a user mask and it is enabled */
    int32_t name_size;          /* bytes of the UTF-8 name, without its zero */
    int32_t group_id;           /* layer group id (image resource 1026); 0 without */
} zqpsd_layer_info;

/* Fills *info for layer index. Returns 0, 311 for an index not below the
 * layer count, or 320 for a null argument. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_layer_info(const zqpsd_document* document, int32_t index,
                                                  zqpsd_layer_info* info);

/* Copies the layer's name as UTF-8 with a terminating zero into name, a
 * buffer of capacity bytes: the Unicode name ("luni") when the layer has
 * one, else the Pascal name read as Mac Roman. *size (may be null) receives
 * the name's bytes without the zero. Returns 0, 311, 320, or 321 when
 * capacity is below *size + 1 (nothing is copied). */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_layer_name(const zqpsd_document* document, int32_t index,
                                                  char* name, size_t capacity, size_t* size);

/* ---- Pixels ------------------------------------------------------------- */

/* Pixel flags. Without flags: blue, green, red, alpha, with an enabled user
 * mask applied to alpha, as ZqPsdLoad_GetImage decodes. */
#define ZQPSD_PIXELS_RGBA 1u    /* red, green, blue, alpha */
#define ZQPSD_PIXELS_NO_MASK 2u /* the layer's own transparency, no mask applied */
/* The merged image's colour as stored: blended with white where alpha is
 * below 255, as writers store it. Without it zqpsd_read_composite gives
 * straight colour, taken back from white. */
#define ZQPSD_PIXELS_STORED 4u
/* zqpsd_read_composite: when the file holds a placeholder instead of the
 * merged image (has_real_composite 0), render the layers (zqpsd_render)
 * instead. */
#define ZQPSD_PIXELS_RENDER_PLACEHOLDER 8u

/* Decodes layer index into pixels, an image of the layer's bounds, as 8-bit
 * colour of any document (docs/colour.md: grey replicated, indexed through
 * the palette, 16 bits rounded, 32 bits through the sRGB curve, CMYK and Lab
 * to sRGB). Colour and transparency as stored, and with the mask unless
 * ZQPSD_PIXELS_NO_MASK; never opacity, blend mode or visibility. Pixels a
 * layer stores no channel for are 255. Returns 0, 311, 320 (null document,
 * unknown flags, a stride below 4 x width), 321 (size too small), or the
 * decoder's 301, 303, 310, 315, 323; a failure while decoding an RGB 8-bit
 * layer leaves the image white with the planes before the failing one
 * placed. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_read_layer(const zqpsd_document* document, int32_t index,
                                              void* pixels, size_t stride, size_t size,
                                              uint32_t flags);

/* Decodes the stored merged image (width x height of the document) into
 * pixels, as zqpsd_read_layer. Its colour is straight, taken back from the
 * white writers blend it with where alpha is below 255, unless
 * ZQPSD_PIXELS_STORED. It has transparency only where the file says so (a
 * negative layer count, a merged-transparency block, the alpha identifiers
 * resource); other extra channels are zqpsd_read_plane's. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_read_composite(const zqpsd_document* document, void* pixels,
                                                  size_t stride, size_t size, uint32_t flags);

/* Decodes the user mask of layer index into plane: one byte per pixel of
 * the layer info's mask_bounds, rows stride bytes apart (at least the
 * width), size bytes in all. Returns 0, 311, 320, 321, 322 when the layer
 * has no user mask, or the decoder's codes. A mask whose plane is missing
 * reads as its default colour. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_read_layer_mask(const zqpsd_document* document, int32_t index,
                                                   uint8_t* plane, size_t stride, size_t size);

/* ---- Every mode and depth ----------------------------------------------- */

/* Colour modes (zqpsd_format.mode), as the file numbers them. */
#define ZQPSD_MODE_BITMAP 0
#define ZQPSD_MODE_GRAYSCALE 1
#define ZQPSD_MODE_INDEXED 2
#define ZQPSD_MODE_RGB 3
#define ZQPSD_MODE_CMYK 4
#define ZQPSD_MODE_MULTICHANNEL 7
#define ZQPSD_MODE_DUOTONE 8
#define ZQPSD_MODE_LAB 9

typedef struct zqpsd_format {
    uint32_t struct_size; /* sizeof(zqpsd_format), set by the caller */
    int32_t version;      /* 1 PSD, 2 PSB (the large document format) */
    int32_t mode;         /* ZQPSD_MODE_ */
    int32_t depth;        /* bits per sample: 1, 8, 16 or 32 (float) */
    /* Native samples (zqpsd_read_layer_native and _composite_native): one
     * uint8, uint16 (host byte order) or float per sample, bytes_per_sample
     * bytes; a bitmap has one uint8 a pixel, 1 black, 0 white. Per pixel
     * the mode's colour samples in channel order (CMYK as stored: 255 - ink;
     * Lab L x 255 / 100, a and b + 128 at 8 bits), then the transparency
     * sample where there is one. */
    int32_t bytes_per_sample;
    int32_t color_channels;
    int32_t composite_has_alpha; /* the merged image has transparency */
    /* Further planes of the merged image (alpha and spot channels), after
     * the colour and the transparency: zqpsd_read_plane reads each. */
    int32_t extra_channels;
    int32_t has_icc_profile; /* the document embeds one (resource 1039) */
} zqpsd_format;

/* Fills *format; the caller sets format->struct_size first (later versions
 * may add fields at the end). Returns 0, or 320. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_format(const zqpsd_document* document, zqpsd_format* format);

/* What a layer is, from the blocks that make it so (as psd-tools tells). */
#define ZQPSD_CONTENT_PIXEL 0
#define ZQPSD_CONTENT_GROUP 1
#define ZQPSD_CONTENT_GROUP_END 2
#define ZQPSD_CONTENT_ARTBOARD 3
#define ZQPSD_CONTENT_TEXT 4
#define ZQPSD_CONTENT_SHAPE 5
#define ZQPSD_CONTENT_SMART_OBJECT 6
#define ZQPSD_CONTENT_SOLID_FILL 7
#define ZQPSD_CONTENT_GRADIENT_FILL 8
#define ZQPSD_CONTENT_PATTERN_FILL 9
#define ZQPSD_CONTENT_ADJUSTMENT 10

typedef struct zqpsd_layer_details {
    uint32_t struct_size; /* sizeof(zqpsd_layer_details), set by the caller */
    int32_t content;      /* ZQPSD_CONTENT_ */
    /* The block that decided it, zero-terminated: "TySh", "SoLd", "levl",
     * "SoCo", ...; empty for pixel layers and group end markers. */
    char key[8];
    /* The layer's extent: its bounds, or for a group the union of its
     * members' (psd-tools' bbox). */
    RECT extent;
    int32_t has_transparency; /* it stores a transparency channel */
    int32_t native_samples;   /* samples a pixel of zqpsd_read_layer_native */
} zqpsd_layer_details;

/* Fills *details for layer index (struct_size set first). Returns 0, 311 or
 * 320. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_layer_details(const zqpsd_document* document, int32_t index,
                                                     zqpsd_layer_details* details);

/* Native samples (zqpsd_format) of layer index, or of the merged image:
 * rows stride bytes apart (at least width x samples x bytes_per_sample),
 * size bytes. The merged image's pixels are its colour samples, then its
 * transparency when zqpsd_format says it has one; as stored, never
 * un-matted. Returns what zqpsd_read_layer returns. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_read_layer_native(const zqpsd_document* document, int32_t index,
                                                     void* samples, size_t stride, size_t size);
ZQPSD_API int32_t ZQPSD_CALL zqpsd_read_composite_native(const zqpsd_document* document,
                                                         void* samples, size_t stride, size_t size);

/* One plane's native samples: of layer index, the channel of id `channel`
 * (0, 1, ... colour, -1 transparency, -2 user mask, -3 real user mask),
 * over its rectangle (the layer's bounds, or the mask's); of the merged
 * image (index -1), its plane `channel` (0 to the header's channels - 1).
 * Returns 0, 311, 320, 321, 322 when there is no such plane, or the
 * decoder's codes. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_read_plane(const zqpsd_document* document, int32_t index,
                                              int32_t channel, void* samples, size_t stride,
                                              size_t size);

/* The name of the merged image's plane `channel` (an alpha or spot channel:
 * resource 1045, else 1006), UTF-8 with a zero, as zqpsd_get_layer_name;
 * empty for colour planes and unnamed ones. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_channel_name(const zqpsd_document* document, int32_t channel,
                                                    char* name, size_t capacity, size_t* size);

/* ---- Rendering ---------------------------------------------------------- */

/* What zqpsd_render renders; struct_size is sizeof(zqpsd_render_options). */
typedef struct zqpsd_render_options {
    uint32_t struct_size;
    /* -1: the whole document. Else a layer or group index: that one alone
     * on transparency, as if visible, with the layers clipped to it (what
     * psd-tools' layer.composite() gives). A group's end marker has nothing
     * to render (320). */
    int32_t layer;
    /* The canvas rectangle to render (any, also beyond the canvas); all
     * zero: the whole canvas. */
    RECT area;
    /* Pixels, straight alpha: without flags BGRA, 4 bytes a pixel;
     * ZQPSD_PIXELS_RGBA for RGBA; ZQPSD_RENDER_16BIT or ZQPSD_RENDER_FLOAT
     * for the document's depth and beyond (always red, green, blue, alpha). */
    uint32_t flags;
    /* Out: the visible layers drawn without what the library does not draw
     * yet (docs/rendering.md): gradient and pattern fills without pixels,
     * most layer effects, colour lookups and adjustments whose settings
     * cannot be read. 0 when the render is complete. */
    int32_t not_drawn;
} zqpsd_render_options;

/* zqpsd_render_options.flags: 16-bit pixels, a uint16 per sample in host
 * byte order (8 bytes a pixel), or float ones (0 to 1, 16 bytes a pixel).
 * Their colour is the 8-bit pixels' without rounding, sRGB-encoded, but for
 * 32-bit RGB and grey documents, whose float pixels are their linear light
 * as they store it. */
#define ZQPSD_RENDER_16BIT 16u
#define ZQPSD_RENDER_FLOAT 32u

/* Renders the layer stack as the application that saved it did: blend
 * modes, opacity and fill opacity, masks and vector masks, clipping, groups
 * (pass-through and isolated), blend-if and knockout, hidden layers,
 * adjustment layers, solid colour fills and artboards. Every colour mode and
 * depth renders in its own mode, 16- and 32-bit documents in floating point
 * (32-bit ones in their linear light), and becomes RGB at the end as
 * zqpsd_read_layer converts each mode (docs/rendering.md). Writes
 * the area's pixels, rows stride bytes apart, size bytes. With the
 * environment's ZQPSD_THREADS, layers decode and tiles render on worker
 * threads, with the same bytes. Returns 0, 311, 315, 320 (also for unknown
 * flags or both ZQPSD_RENDER_16BIT and ZQPSD_RENDER_FLOAT), 321 or the
 * decoders' codes. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_render(const zqpsd_document* document,
                                          zqpsd_render_options* options, void* pixels,
                                          size_t stride, size_t size);

/* ---- Writing ------------------------------------------------------------ */

/* Writer flags. */
/* Writes the document to a new temporary file beside path and renames it
 * over path once it is complete: readers of path see the old file or the
 * new one, never a part. */
#define ZQPSD_WRITE_ATOMIC 1u
/* Stores each layer's alpha as a user mask over an opaque transparency
 * channel (only for layers with an alpha below 255), instead of as the
 * transparency channel. */
#define ZQPSD_WRITE_ALPHA_AS_MASK 2u

/* A layer or group to write. */
typedef struct zqpsd_layer_desc {
    const char* name;      /* UTF-8; null for an empty name */
    RECT bounds;           /* a pixel layer's rectangle; a group's is not used */
    char blend_mode[4];    /* key such as "norm", "mul ", "pass"; all zero: "norm"
                              ("pass" for a group) */
    int32_t opacity;       /* 0 to 255 */
    int32_t visible;       /* 1 visible, 0 hidden */
    uint32_t pixel_flags;  /* ZQPSD_PIXELS_RGBA for RGBA pixels; others unused */
    int32_t group_id;      /* layer group id (image resource 1026); 0 for none */
    int32_t mask_disabled; /* with ZQPSD_WRITE_ALPHA_AS_MASK: 1 stores the mask disabled */
} zqpsd_layer_desc;

/* Starts a document of width x height pixels to write to path, with
 * ZQPSD_WRITE_ flags. Nothing is written, and path is not touched, until
 * zqpsd_writer_close. Returns 0, 315, 318 for a size outside 1..30000, or
 * 320 (null path or writer, unknown flags). */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_create(const char* path, int32_t width, int32_t height,
                                                 uint32_t flags, zqpsd_writer** writer);

/* Appends a pixel layer above those already added (the first added is the
 * bottom). The pixels (bounds' width x height, rows stride bytes apart,
 * BGRA or with ZQPSD_PIXELS_RGBA in desc->pixel_flags RGBA) are copied. The
 * name is stored as the Pascal name, characters Mac Roman cannot hold
 * written as '?', and in full as the Unicode name. Returns 0, 315, 318
 * (inverted bounds), 320 (null desc, null pixels of a layer with pixels, a
 * stride below 4 x width, opacity outside 0..255) or 321 (size too small). */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_add_layer(zqpsd_writer* writer,
                                                    const zqpsd_layer_desc* desc,
                                                    const void* pixels, size_t stride, size_t size);

/* Starts a group: the layers and groups added until the matching
 * zqpsd_writer_end_group are its members. desc gives its name, blend mode
 * (default "pass", pass-through), opacity and visibility. Both are written
 * as section dividers, so that readers show the tree. Returns 0, 315 or
 * 320. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_begin_group(zqpsd_writer* writer,
                                                      const zqpsd_layer_desc* desc);
/* Ends the innermost open group. Returns 0, 315, or 320 without one. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_end_group(zqpsd_writer* writer);

/* Gives the merged image (width x height of the document, straight alpha,
 * BGRA or with ZQPSD_PIXELS_RGBA in flags RGBA), copied. It is stored as
 * readers expect it: colour blended with white where alpha is below 255.
 * Without one the library renders the layers itself (as zqpsd_render: blend
 * modes, opacity, fill opacity, masks, clipping, groups). Returns 0, 315,
 * 320 or 321. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_set_composite(zqpsd_writer* writer, const void* pixels,
                                                        size_t stride, size_t size, uint32_t flags);

/* Writes the document and frees the writer, on success and failure alike.
 * Returns 0, 100 (the file cannot be created or renamed, or a reader of this
 * library holds it), 312, 315, 318, or 320 (null writer, a group still
 * open). After a failure nothing is left at path but what was there before
 * (with ZQPSD_WRITE_ATOMIC) or an empty file. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_close(zqpsd_writer* writer);

/* Frees the writer without writing anything; a null handle is ignored. */
ZQPSD_API void ZQPSD_CALL zqpsd_writer_discard(zqpsd_writer* writer);

/* ---- Writing more of a layer -------------------------------------------- */

/* What zqpsd_layer_desc does not hold, for zqpsd_writer_add_layer_ex and
 * zqpsd_writer_begin_group_ex. struct_size is sizeof(zqpsd_layer_extra):
 * later versions may add fields at the end. */
typedef struct zqpsd_layer_extra {
    uint32_t struct_size;
    int32_t clipping;     /* 1: clipped to the layer below */
    int32_t fill_opacity; /* 0 to 255; -1 stores none (the layer's opacity alone) */
    /* A user mask of the layer's own (not with ZQPSD_WRITE_ALPHA_AS_MASK):
     * mask_pixels holds one byte per pixel of mask_bounds, rows mask_stride
     * bytes apart, mask_size bytes in all; null for no mask. */
    const uint8_t* mask_pixels;
    RECT mask_bounds;
    size_t mask_stride;
    size_t mask_size;
    int32_t mask_default_color; /* 0 to 255: the mask outside mask_bounds */
    int32_t mask_enabled;       /* 1 enabled, 0 stored disabled */
} zqpsd_layer_extra;

/* zqpsd_writer_add_layer and zqpsd_writer_begin_group with the fields of
 * extra (null: none of them). Returns what they return, and 320 for an
 * extra whose struct_size is too small or whose values are out of range. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_add_layer_ex(zqpsd_writer* writer,
                                                       const zqpsd_layer_desc* desc,
                                                       const zqpsd_layer_extra* extra,
                                                       const void* pixels, size_t stride,
                                                       size_t size);
ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_begin_group_ex(zqpsd_writer* writer,
                                                         const zqpsd_layer_desc* desc,
                                                         const zqpsd_layer_extra* extra);

/* ---- Writing a document that was read ------------------------------------ */

/* Starts a writer whose document begins as source: its header, colour
 * mode data, image resources, global layer information and merged image,
 * as they were; no layers until they are added (zqpsd_writer_copy_layer
 * carries layers of source over unchanged). Everything the library does
 * not interpret is written back as it was read. The merged image stays
 * source's unless zqpsd_writer_set_composite gives one. source may be
 * closed before the writer is. New pixels (of added layers, of copies and
 * of the merged image) are RGBA 8-bit and new masks 8-bit: where source is
 * of another colour mode the calls that give them return 307, of another
 * depth 308, and add nothing. Returns 0, 315 or 320. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_create_from(const char* path,
                                                      const zqpsd_document* source, uint32_t flags,
                                                      zqpsd_writer** writer);

/* What zqpsd_writer_copy_layer changes in the copy: the fields whose
 * ZQPSD_CHANGE_ bit is set in fields; struct_size is
 * sizeof(zqpsd_layer_changes). */
#define ZQPSD_CHANGE_NAME 1u
#define ZQPSD_CHANGE_BLEND_MODE 2u
#define ZQPSD_CHANGE_OPACITY 4u
#define ZQPSD_CHANGE_VISIBLE 8u
#define ZQPSD_CHANGE_CLIPPING 16u
#define ZQPSD_CHANGE_FILL_OPACITY 32u
#define ZQPSD_CHANGE_GROUP_ID 64u
/* New pixels (bounds, BGRA or with ZQPSD_PIXELS_RGBA in pixel_flags RGBA,
 * rows stride bytes apart, size bytes): they replace the colour and
 * transparency channels; the layer's masks stay. */
#define ZQPSD_CHANGE_PIXELS 128u

typedef struct zqpsd_layer_changes {
    uint32_t struct_size;
    uint32_t fields;
    const char* name; /* UTF-8 */
    char blend_mode[4];
    int32_t opacity;      /* 0 to 255 */
    int32_t visible;      /* 1 visible, 0 hidden */
    int32_t clipping;     /* 1 clipped, 0 base */
    int32_t fill_opacity; /* 0 to 255 */
    int32_t group_id;
    RECT bounds;
    const void* pixels;
    size_t stride;
    size_t size;
    uint32_t pixel_flags;
} zqpsd_layer_changes;

/* Appends layer index of source above the layers already added: its record,
 * masks, every tagged block and its channels exactly as stored, with changes
 * applied (null: none). Group records and their end markers are copied as
 * any layer; the tree is what the order of the copies makes it. source
 * must have the writer's colour mode and depth, and may be closed before
 * the writer is. Returns 0, 311, 315, 318 (inverted bounds), 320 or 321. */
ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_copy_layer(zqpsd_writer* writer,
                                                     const zqpsd_document* source, int32_t index,
                                                     const zqpsd_layer_changes* changes);

ZQPSD_STATIC_ASSERT(sizeof(zqpsd_document_info) == 40, "zqpsd_document_info is 40 bytes");
ZQPSD_OFFSET_CHECK(zqpsd_document_info, horizontal_resolution, 24);
ZQPSD_STATIC_ASSERT(sizeof(zqpsd_layer_info) == 96, "zqpsd_layer_info is 96 bytes");
ZQPSD_OFFSET_CHECK(zqpsd_layer_info, bounds, 12);
ZQPSD_OFFSET_CHECK(zqpsd_layer_info, blend_mode, 48);
ZQPSD_OFFSET_CHECK(zqpsd_layer_info, mask_bounds, 64);
ZQPSD_OFFSET_CHECK(zqpsd_layer_info, group_id, 92);

#ifdef __cplusplus
}
#endif

#endif /* ZQPSD_DOCUMENT_H */
