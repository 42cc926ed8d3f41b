/* The native library's render of a document, for the viewer test to compare
 * the page with: the document is written again with the layers named by
 * index shown or hidden the other way round (copied from it as they are
 * otherwise), opened, rendered with zqpsd_render and saved as raw RGBA,
 * straight alpha, rows from the top.
 * Usage: render_document IN.psd OUT.rgba [TOGGLED_INDEX...] */
#include "zqpsd_document.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void Check(int status, const char* what)
{
    if (status != ZQPSD_OK) {
        char reason[256];
        zqpsd_last_error(reason, sizeof reason);
        fprintf(stderr, "render_document: %s: %s (%d)\n", what, reason, status);
        exit(1);
    }
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s IN.psd OUT.rgba [TOGGLED_INDEX...]\n", argv[0]);
        return 2;
    }
    zqpsd_document* doc = NULL;
    Check(zqpsd_open_file(argv[1], &doc), "open");
    zqpsd_document_info info;
    Check(zqpsd_get_document_info(doc, &info), "document information");

    /* The document with the visibility of the toggled layers changed,
     * beside the output. */
    char edited[4096];
    snprintf(edited, sizeof edited, "%s.psd", argv[2]);
    zqpsd_writer* writer = NULL;
    Check(zqpsd_writer_create_from(edited, doc, 0, &writer), "writer");
    for (int i = 0; i < info.layer_count; ++i) {
        int toggle = 0;
        for (int k = 3; k < argc; ++k) toggle |= atoi(argv[k]) == i;
        zqpsd_layer_info layer;
        Check(zqpsd_get_layer_info(doc, i, &layer), "layer information");
        zqpsd_layer_changes changes;
        memset(&changes, 0, sizeof changes);
        changes.struct_size = sizeof changes;
        changes.fields = ZQPSD_CHANGE_VISIBLE;
        changes.visible = !layer.visible;
        Check(zqpsd_writer_copy_layer(writer, doc, i, toggle ? &changes : NULL), "copy");
    }
    Check(zqpsd_writer_close(writer), "write");
    zqpsd_close(doc);

    Check(zqpsd_open_file(edited, &doc), "open the edited document");
    const size_t stride = 4 * (size_t)info.width;
    const size_t size = stride * (size_t)info.height;
    unsigned char* pixels = malloc(size);
    if (pixels == NULL) return 1;
    zqpsd_render_options options;
    memset(&options, 0, sizeof options);
    options.struct_size = sizeof options;
    options.layer = -1;
    options.flags = ZQPSD_PIXELS_RGBA;
    Check(zqpsd_render(doc, &options, pixels, stride, size), "render");
    zqpsd_close(doc);
    remove(edited);
    FILE* out = fopen(argv[2], "wb");
    const int ok = out != NULL && fwrite(pixels, 1, size, out) == size;
    if (out == NULL || fclose(out) != 0 || !ok) {
        fprintf(stderr, "render_document: cannot write %s\n", argv[2]);
        return 1;
    }
    free(pixels);
    return 0;
}
