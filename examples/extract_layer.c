/* Decodes one layer of a document (or the composite, index -1) and saves its
 * pixels as raw BGRA bytes, rows from the top, 4 x width bytes each; prints
 * where the image lies in the document.
 * Usage: extract_layer FILE.psd INDEX OUT.bgra [--canvas] */
#include "zqpsd.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5 || (argc == 5 && strcmp(argv[4], "--canvas") != 0)) {
        fprintf(stderr, "usage: %s FILE.psd INDEX OUT.bgra [--canvas]\n", argv[0]);
        return 2;
    }
    int32_t status = ZqPsdLoad_Open(argv[1], ZQPSD_READER_MAX_SIDE, NULL);
    if (status != ZQPSD_OK) {
        fprintf(stderr, "%s: %s (status %d)\n", argv[1], ZqPsd_StatusText(status), (int)status);
        return 1;
    }

    PsdLayerInfo info;
    memset(&info, 0, sizeof info);
    info.index = atoi(argv[2]);
    status = ZqPsdLoad_GetImageInfo(&info);
    /* The buffer size, computed without overflow: -1 when no buffer of a
     * 32-bit size can hold the layer, 0 for an empty layer. */
    int64_t size = status == ZQPSD_OK ? ZqPsd_ImageSize(&info.bounds) : 0;
    if (status == ZQPSD_OK && size < 0) status = ZQPSD_ERR_COMPRESSION_OR_SIZE;
    void* pixels = NULL;
    RECT rect = info.bounds; /* an empty layer has no pixels to decode */
    if (status == ZQPSD_OK && size > 0) {
        pixels = malloc((size_t)size);
        status = pixels != NULL ? ZqPsdLoad_GetImage(info.index, pixels, (uint32_t)size, &rect)
                                : ZQPSD_ERR_NO_MEMORY;
    }
    if (status == ZQPSD_OK && pixels != NULL && argc == 5) {
        /* Cut the layer to the canvas, in place; rect follows. */
        PsdLayerInfo canvas;
        memset(&canvas, 0, sizeof canvas);
        canvas.index = -1;
        ZqPsdLoad_GetImageInfo(&canvas);
        ZqPsd_UnderScan(pixels, &rect, &canvas.bounds);
    }
    ZqPsdLoad_Close(); /* the pixels are the host's: they outlive the document */
    if (status != ZQPSD_OK) {
        fprintf(stderr, "%s: layer %s: %s (status %d)\n", argv[1], argv[2],
                ZqPsd_StatusText(status), (int)status);
        free(pixels);
        return 1;
    }

    size_t bytes = (size_t)ZqPsd_ImageSize(&rect);
    FILE* out = fopen(argv[3], "wb");
    int ok = out != NULL && fwrite(pixels, 1, bytes, out) == bytes;
    if (out != NULL && fclose(out) != 0) ok = 0;
    free(pixels);
    if (!ok) {
        perror(argv[3]);
        return 1;
    }
    printf("%s: \"%s\" %lld x %lld at (%d,%d), %zu bytes\n", argv[3], info.name,
           (long long)ZqPsd_RectWidth(&rect), (long long)ZqPsd_RectHeight(&rect), (int)rect.left,
           (int)rect.top, bytes);
    return 0;
}
