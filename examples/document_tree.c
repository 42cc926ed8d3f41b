/* The document API in brief: writes a document with a group and Unicode
 * names, then opens it and prints its layer tree, top first.
 * Usage: document_tree OUT.psd */
#include "zqpsd_document.h"

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT.psd\n", argv[0]);
        return 2;
    }
    static uint8_t sky[4 * 64 * 64], disc[4 * 32 * 32];
    memset(sky, 200, sizeof sky); /* RGBA: light grey, opaque */
    memset(disc, 255, sizeof disc);

    zqpsd_writer* w;
    int status = zqpsd_writer_create(argv[1], 64, 64, ZQPSD_WRITE_ATOMIC, &w);
    if (status != ZQPSD_OK) return fprintf(stderr, "%s\n", ZqPsd_StatusText(status)), 1;
    zqpsd_layer_desc layer = {"Himmel", {0, 0, 64, 64}, "norm", 255, 1, ZQPSD_PIXELS_RGBA};
    zqpsd_layer_desc group = {"Grün-Kreis", {0, 0, 0, 0}, "pass", 255, 1, 0};
    zqpsd_layer_desc dot = {"Scheibe ✓", {16, 16, 48, 48}, "norm", 200, 1, ZQPSD_PIXELS_RGBA};
    zqpsd_writer_add_layer(w, &layer, sky, 4 * 64, sizeof sky);
    zqpsd_writer_begin_group(w, &group);
    zqpsd_writer_add_layer(w, &dot, disc, 4 * 32, sizeof disc);
    zqpsd_writer_end_group(w);
    status = zqpsd_writer_close(w); /* flattens the merged image, writes, frees */
    if (status != ZQPSD_OK) return fprintf(stderr, "%s\n", ZqPsd_StatusText(status)), 1;

    zqpsd_document* doc;
    status = zqpsd_open_file(argv[1], &doc);
    if (status != ZQPSD_OK) return fprintf(stderr, "%s\n", ZqPsd_StatusText(status)), 1;
    zqpsd_document_info info;
    zqpsd_get_document_info(doc, &info);
    for (int i = info.layer_count - 1; i >= 0; --i) {
        zqpsd_layer_info l;
        char name[256];
        zqpsd_get_layer_info(doc, i, &l);
        if (l.kind == ZQPSD_LAYER_GROUP_END) continue;
        zqpsd_get_layer_name(doc, i, name, sizeof name, NULL);
        printf("%*s%s%s  %s opacity %d\n", 2 * l.depth, "", name,
               l.kind == ZQPSD_LAYER_GROUP_START ? "/" : "", l.blend_mode, l.opacity);
    }
    zqpsd_close(doc);
    return 0;
}
