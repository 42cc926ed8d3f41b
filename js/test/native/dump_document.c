/* What the native library reads in a PSD file, for the JavaScript tests to
 * compare with the WebAssembly build: a JSON line on stdout with the open
 * status, the document and every layer's information, and, with OUT_DIR,
 * each image as raw RGBA (composite.rgba, layer-N.rgba; N the layer index)
 * and each user mask as raw bytes (mask-N.gray), rows from the top.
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
    const int ok = size == 0 || fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && ok ? 0 : -1;
}

/* Decodes an image of w x h (RGBA, or one byte per pixel for a mask) and
 * saves it; returns the decoder's status, or -1 when it cannot be saved. */
static int DumpImage(const zqpsd_document* doc, int index, int mask, int64_t w, int64_t h,
                     const char* dir, const char* name)
{
    const size_t bytes = mask ? 1 : 4;
    const size_t size = w > 0 && h > 0 ? (size_t)(w * h) * bytes : 0;
    unsigned char* pixels = malloc(size + 1);
    if (pixels == NULL) return -1;
    int status;
    if (mask) {
        status = zqpsd_read_layer_mask(doc, index, pixels, (size_t)w, size);
    } else if (index < 0) {
        status = zqpsd_read_composite(doc, pixels, (size_t)(4 * w), size, ZQPSD_PIXELS_RGBA);
    } else {
        status = zqpsd_read_layer(doc, index, pixels, (size_t)(4 * w), size, ZQPSD_PIXELS_RGBA);
    }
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
    if (opened != ZQPSD_OK) {
        printf("}\n");
        return 0;
    }
    zqpsd_document_info info;
    zqpsd_get_document_info(doc, &info);
    printf(", \"width\": %d, \"height\": %d, \"hasRealComposite\": %d", (int)info.width,
           (int)info.height, (int)info.has_real_composite);
    if (dir != NULL) {
        printf(", \"composite\": %d",
               DumpImage(doc, -1, 0, info.width, info.height, dir, "composite.rgba"));
    }
    printf(", \"layers\": [");
    for (int i = 0; i < info.layer_count; ++i) {
        zqpsd_layer_info layer;
        char name[1024];
        zqpsd_get_layer_info(doc, i, &layer);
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
        printf(", \"groupId\": %d", (int)layer.group_id);
        if (dir != NULL && layer.kind == ZQPSD_LAYER_PIXEL) {
            char file[64];
            snprintf(file, sizeof file, "layer-%d.rgba", i);
            printf(", \"pixels\": %d", DumpImage(doc, i, 0, ZqPsd_RectWidth(&layer.bounds),
                                                 ZqPsd_RectHeight(&layer.bounds), dir, file));
            if (layer.has_mask) {
                snprintf(file, sizeof file, "mask-%d.gray", i);
                printf(", \"mask\": %d",
                       DumpImage(doc, i, 1, ZqPsd_RectWidth(&layer.mask_bounds),
                                 ZqPsd_RectHeight(&layer.mask_bounds), dir, file));
            }
        }
        printf("}");
    }
    printf("]}\n");
    zqpsd_close(doc);
    return 0;
}
