/* What the native library reads in a PSD file, for the JavaScript tests to
 * compare with the WebAssembly build: a JSON line on stdout with the open
 * status, the document's information and format, its channels' names and
 * every layer's information and details, and, with OUT_DIR, each image as
 * raw RGBA (composite.rgba, composite-stored.rgba, layer-N.rgba; N the
 * layer index), the render of the layers (render.rgba, with how many layers
 * it did not draw in full), as native samples (composite.native, layer-N.native), each
 * plane of the merged image (plane-K.native), the first plane of each
 * layer (layer-N-plane0.native) and each user mask (mask-N.gray), rows from
 * the top. Each image's entry is the status that decoded it.
 * Usage: dump_document FILE.psd [OUT_DIR] */
#include "zqpsd_document.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void PrintString(const char* text)
{
    putchar('"');
    for (const unsigned char* p = (const unsigned char*)text; *p != 0; ++p) {
        if (*p == '"' || *p == '\\') {
            printf("\\%c", *p);
        } else if (*p < 0x20) {
            printf("\\u%04x", *p);
        } else {
            putchar(*p);
        }
    }
    putchar('"');
}

/* Prints one member of a JSON object with the rectangle as [left, top, right, bottom]. It adds no
   comma on either side, so the caller places them, and it prints key without escaping, so key has
   to be plain text. */
static void PrintRect(const char* key, const RECT* r)
{
    printf("\"%s\": [%d, %d, %d, %d]", key, (int)r->left, (int)r->top, (int)r->right,
           (int)r->bottom);
}

/* Writes size bytes to DIR/NAME; returns 0 or -1. */
static int Save(const char* dir, const char* name, const void* data, size_t size)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE* file = fopen(path, "wb");
    if (file == NULL) return -1;
    /* An empty image still leaves a file of zero bytes and counts as success. */
    const int ok = size == 0 || fwrite(data, 1, size, file) == size;
    /* The file is closed whether or not the write succeeded. Buffered bytes may reach the disk
       only at the close, so a failing fclose makes the whole save fail. */
    return fclose(file) == 0 && ok ? 0 : -1;
}

/* kRgba and kStored have no case of their own in DumpImage and share its default branch. They
   differ only for the composite, since a layer is read with the same flags for both. */
enum Image { kRgba, kStored, kNative, kPlane, kMask, kRender };

/* Set by DumpImage for kRender and printed by main, because DumpImage's return value is already
   taken by the status. */
static int notDrawn;

/* Decodes an image of w x h pixels of `bytes` bytes each (RGBA; native
 * samples; one plane's samples of channel; a mask's bytes) and saves it;
 * returns the decoder's status, or -1 when it cannot be saved. */
static int DumpImage(const zqpsd_document* doc, int index, enum Image kind, int channel, int64_t w,
                     int64_t h, size_t bytes, const char* dir, const char* name)
{
    /* Sides of zero or less give size 0 instead of wrapping to a huge size_t. A 10 x 5 RGBA image
       has a stride of 40 and a size of 200. */
    const size_t stride = w > 0 ? (size_t)w * bytes : 0;
    const size_t size = w > 0 && h > 0 ? stride * (size_t)h : 0;
    /* The extra byte keeps the request above zero: malloc(0) may return NULL, which would make an
       empty image look like a failed allocation. */
    unsigned char* pixels = malloc(size + 1);
    if (pixels == NULL) return -1;
    int status;
    switch (kind) {
        case kMask: status = zqpsd_read_layer_mask(doc, index, pixels, stride, size); break;
        case kRender: {
            /* The structure carries values both ways: the zeroed options, struct_size and flags go
               in, and not_drawn is read back after the call. */
            zqpsd_render_options options;
            memset(&options, 0, sizeof options);
            options.struct_size = sizeof options;
            options.layer = index;
            options.flags = ZQPSD_PIXELS_RGBA;
            status = zqpsd_render(doc, &options, pixels, stride, size);
            notDrawn = options.not_drawn;
            break;
        }
        case kPlane: status = zqpsd_read_plane(doc, index, channel, pixels, stride, size); break;
        case kNative:
            /* A negative index selects the merged image; main passes -1 for it. */
            status = index < 0 ? zqpsd_read_composite_native(doc, pixels, stride, size)
                               : zqpsd_read_layer_native(doc, index, pixels, stride, size);
            break;
        default:
            status = index < 0
                         ? zqpsd_read_composite(
                               doc, pixels, stride, size,
                               ZQPSD_PIXELS_RGBA | (kind == kStored ? ZQPSD_PIXELS_STORED : 0))
                         : zqpsd_read_layer(doc, index, pixels, stride, size, ZQPSD_PIXELS_RGBA);
    }
    /* A file is written only after a successful decode, so a failing image leaves just its status
       in the JSON. -1 cannot be mistaken for a ZQPSD status, as those are zero or positive. */
    if (status == ZQPSD_OK && Save(dir, name, pixels, size) != 0) status = -1;
    free(pixels);
    return status;
}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: %s FILE.psd [OUT_DIR]\n", argv[0]);
        return 2;
    }
    const char* dir = argc == 3 ? argv[2] : NULL;
    zqpsd_document* doc = NULL;
    const int opened = zqpsd_open_file(argv[1], &doc);
    printf("{\"open\": %d", opened);
    /* A document that does not open is a result to compare, not a failure of this tool: the line
       holds the status alone, for example {"open": 305}, and the exit code stays 0. */
    if (opened != ZQPSD_OK) {
        printf("}\n");
        return 0;
    }
    zqpsd_document_info info;
    zqpsd_get_document_info(doc, &info);
    zqpsd_format format;
    memset(&format, 0, sizeof format);
    format.struct_size = sizeof format;
    zqpsd_get_format(doc, &format);
    const size_t sample = (size_t)format.bytes_per_sample;
    /* The samples of one merged pixel: 3 colour channels plus alpha make 4, which at 2 bytes per
       sample is 8 bytes per pixel in composite.native. */
    const int mergedSamples = format.color_channels + format.composite_has_alpha;
    printf(", \"width\": %d, \"height\": %d, \"hasRealComposite\": %d", (int)info.width,
           (int)info.height, (int)info.has_real_composite);
    printf(
        ", \"version\": %d, \"mode\": %d, \"depth\": %d, \"bytesPerSample\": %d, "
        "\"colorChannels\": %d, \"compositeHasAlpha\": %d, \"extraChannels\": %d, "
        "\"hasIccProfile\": %d",
        (int)format.version, (int)format.mode, (int)format.depth, (int)format.bytes_per_sample,
        (int)format.color_channels, (int)format.composite_has_alpha, (int)format.extra_channels,
        (int)format.has_icc_profile);
    printf(", \"channels\": [");
    for (int k = 0; k < info.channels; ++k) {
        char name[1024];
        /* A name that cannot be read becomes an empty string, so the array keeps one entry per
           channel and positions still match channel indices. */
        if (zqpsd_get_channel_name(doc, k, name, sizeof name, NULL) != ZQPSD_OK) name[0] = 0;
        printf("%s", k > 0 ? ", " : "");
        PrintString(name);
    }
    printf("]");
    if (dir != NULL) {
        printf(", \"composite\": %d",
               DumpImage(doc, -1, kRgba, 0, info.width, info.height, 4, dir, "composite.rgba"));
        printf(", \"compositeStored\": %d", DumpImage(doc, -1, kStored, 0, info.width, info.height,
                                                      4, dir, "composite-stored.rgba"));
        printf(", \"render\": %d",
               DumpImage(doc, -1, kRender, 0, info.width, info.height, 4, dir, "render.rgba"));
        /* This needs its own printf after the render's: within one call the order in which
           arguments are evaluated is unspecified, and notDrawn could be read before DumpImage sets
           it. */
        printf(", \"notDrawn\": %d", notDrawn);
        printf(", \"compositeNative\": %d",
               DumpImage(doc, -1, kNative, 0, info.width, info.height,
                         sample * (size_t)mergedSamples, dir, "composite.native"));
        printf(", \"planes\": [");
        for (int k = 0; k < info.channels; ++k) {
            char file[64];
            snprintf(file, sizeof file, "plane-%d.native", k);
            printf("%s%d", k > 0 ? ", " : "",
                   DumpImage(doc, -1, kPlane, k, info.width, info.height, sample, dir, file));
        }
        printf("]");
    }
    printf(", \"layers\": [");
    for (int i = 0; i < info.layer_count; ++i) {
        zqpsd_layer_info layer;
        zqpsd_layer_details details;
        /* details is cleared and given its struct_size anew for each layer, so nothing carries
           over from the layer before. */
        memset(&details, 0, sizeof details);
        details.struct_size = sizeof details;
        char name[1024];
        zqpsd_get_layer_info(doc, i, &layer);
        zqpsd_get_layer_details(doc, i, &details);
        if (zqpsd_get_layer_name(doc, i, name, sizeof name, NULL) != ZQPSD_OK) name[0] = 0;
        printf("%s{\"index\": %d, \"kind\": %d, \"parent\": %d, \"name\": ", i > 0 ? ", " : "", i,
               (int)layer.kind, (int)layer.parent);
        PrintString(name);
        printf(", ");
        PrintRect("bounds", &layer.bounds);
        printf(
            ", \"visible\": %d, \"opacity\": %d, \"fillOpacity\": %d, \"clipping\": %d, "
            "\"blendKey\": ",
            (int)layer.visible, (int)layer.opacity, (int)layer.fill_opacity, (int)layer.clipping);
        PrintString(layer.blend_mode);
        printf(", \"hasMask\": %d, \"maskEnabled\": %d, \"maskDefaultColor\": %d, ",
               (int)layer.has_mask, (int)layer.mask_enabled, (int)layer.mask_default_color);
        PrintRect("maskBounds", &layer.mask_bounds);
        printf(", \"groupId\": %d, \"content\": %d, \"kindKey\": ", (int)layer.group_id,
               (int)details.content);
        PrintString(details.key);
        printf(", ");
        PrintRect("extent", &details.extent);
        printf(", \"hasTransparency\": %d, \"samples\": %d", (int)details.has_transparency,
               (int)details.native_samples);
        const int64_t w = ZqPsd_RectWidth(&layer.bounds);
        const int64_t h = ZqPsd_RectHeight(&layer.bounds);
        /* Image entries appear only for pixel layers and only with OUT_DIR. Otherwise the keys are
           absent, so a group can report hasMask without having a mask entry. */
        if (dir != NULL && layer.kind == ZQPSD_LAYER_PIXEL) {
            char file[64];
            snprintf(file, sizeof file, "layer-%d.rgba", i);
            printf(", \"pixels\": %d", DumpImage(doc, i, kRgba, 0, w, h, 4, dir, file));
            snprintf(file, sizeof file, "layer-%d.native", i);
            /* The pixel size comes from this layer's own native_samples, not from mergedSamples,
               which describes the merged image. */
            printf(", \"native\": %d",
                   DumpImage(doc, i, kNative, 0, w, h, sample * (size_t)details.native_samples, dir,
                             file));
            snprintf(file, sizeof file, "layer-%d-plane0.native", i);
            printf(", \"plane0\": %d", DumpImage(doc, i, kPlane, 0, w, h, sample, dir, file));
            if (layer.has_mask) {
                snprintf(file, sizeof file, "mask-%d.gray", i);
                /* A mask has its own bounds, which may differ from the layer's, and takes one byte
                   per pixel. */
                printf(", \"mask\": %d",
                       DumpImage(doc, i, kMask, 0, ZqPsd_RectWidth(&layer.mask_bounds),
                                 ZqPsd_RectHeight(&layer.mask_bounds), 1, dir, file));
            }
        }
        printf("}");
    }
    printf("]}\n");
    zqpsd_close(doc);
    return 0;
}
