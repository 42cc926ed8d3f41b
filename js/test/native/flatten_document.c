/* The native library's flattening of a document, for the viewer test to
 * compare the page's render with: the document's layers and groups are
 * written again with the native writer, with the visibility of the layers
 * named by index toggled and no merged image, so that the writer flattens
 * the visible layers itself; the merged image it stored is saved as raw
 * RGBA (matted with white, as every merged image).
 * Usage: flatten_document IN.psd OUT.rgba [TOGGLED_INDEX...] */
#include "zqpsd_document.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_LAYERS 4096

static zqpsd_document* doc;
static zqpsd_writer* writer;
static zqpsd_layer_info infos[MAX_LAYERS];
static int toggled[MAX_LAYERS];
static int count;

static int Check(int status, const char* what)
{
    if (status != ZQPSD_OK) {
        fprintf(stderr, "flatten_document: %s: %s (%d)\n", what, ZqPsd_StatusText(status), status);
        exit(1);
    }
    return status;
}

static zqpsd_layer_desc Describe(int index, char* name, size_t capacity)
{
    const zqpsd_layer_info* info = &infos[index];
    Check(zqpsd_get_layer_name(doc, index, name, capacity, NULL), "name");
    zqpsd_layer_desc desc;
    memset(&desc, 0, sizeof desc);
    desc.name = name;
    desc.bounds = info->bounds;
    memcpy(desc.blend_mode, info->blend_mode, 4);
    desc.opacity = info->opacity;
    desc.visible = toggled[index] ? !info->visible : info->visible;
    desc.pixel_flags = ZQPSD_PIXELS_RGBA;
    return desc;
}

/* Writes the members of group (-1: the top level) in file order. */
static void WriteMembers(int group)
{
    for (int i = 0; i < count; ++i) {
        if (infos[i].parent != group || infos[i].kind == ZQPSD_LAYER_GROUP_END) continue;
        char name[1024];
        zqpsd_layer_desc desc = Describe(i, name, sizeof name);
        if (infos[i].kind == ZQPSD_LAYER_GROUP_START) {
            Check(zqpsd_writer_begin_group(writer, &desc), "group");
            WriteMembers(i);
            Check(zqpsd_writer_end_group(writer), "group end");
            continue;
        }
        const int64_t w = ZqPsd_RectWidth(&infos[i].bounds);
        const int64_t h = ZqPsd_RectHeight(&infos[i].bounds);
        const size_t size = w > 0 && h > 0 ? (size_t)(4 * w * h) : 0;
        unsigned char* pixels = malloc(size + 4);
        if (size > 0) {
            Check(zqpsd_read_layer(doc, i, pixels, (size_t)(4 * w), size, ZQPSD_PIXELS_RGBA),
                  "pixels");
        }
        Check(zqpsd_writer_add_layer(writer, &desc, pixels, (size_t)(4 * (w > 0 ? w : 0)), size),
              "layer");
        free(pixels);
    }
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s IN.psd OUT.rgba [TOGGLED_INDEX...]\n", argv[0]);
        return 2;
    }
    Check(zqpsd_open_file(argv[1], &doc), "open");
    zqpsd_document_info info;
    Check(zqpsd_get_document_info(doc, &info), "info");
    count = info.layer_count < MAX_LAYERS ? info.layer_count : MAX_LAYERS;
    for (int i = 0; i < count; ++i) Check(zqpsd_get_layer_info(doc, i, &infos[i]), "layer info");
    for (int k = 3; k < argc; ++k) {
        const int index = atoi(argv[k]);
        if (index >= 0 && index < count) toggled[index] = 1;
    }

    char flattened[4096];
    snprintf(flattened, sizeof flattened, "%s.psd", argv[2]);
    Check(zqpsd_writer_create(flattened, info.width, info.height, 0, &writer), "writer");
    WriteMembers(-1);
    Check(zqpsd_writer_close(writer), "write");
    zqpsd_close(doc);

    Check(zqpsd_open_file(flattened, &doc), "open the flattened document");
    const size_t size = 4 * (size_t)info.width * (size_t)info.height;
    unsigned char* merged = malloc(size);
    Check(zqpsd_read_composite(doc, merged, 4 * (size_t)info.width, size, ZQPSD_PIXELS_RGBA),
          "merged image");
    zqpsd_close(doc);
    remove(flattened);
    FILE* out = fopen(argv[2], "wb");
    const int ok = out != NULL && fwrite(merged, 1, size, out) == size;
    free(merged);
    if (out == NULL || fclose(out) != 0 || !ok) {
        fprintf(stderr, "flatten_document: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
