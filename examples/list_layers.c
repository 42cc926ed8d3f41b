/* Opens a PSD file and prints its layer table. */
#include "zqpsd.h"

#include <stdio.h>
#include <stdlib.h>

/* Prints the canvas size and one table row per layer, then decodes the composite to show whether
   its pixels can be read. A single info struct serves all the queries: its index is set first, -1
   for the composite, and the call fills in the fields to print. Once the file is open, the exit
   code reflects the composite decode, not the table. */
int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.psd\n", argv[0]);
        return 2;
    }
    int32_t status = ZqPsdLoad_Open(argv[1], ZQPSD_READER_MAX_SIDE, NULL);
    if (status != ZQPSD_OK) {
        fprintf(stderr, "%s: %s (status %d)\n", argv[1], ZqPsd_StatusText(status), (int)status);
        return 1;
    }

    PsdLayerInfo info = {0};
    info.index = -1;
    ZqPsdLoad_GetImageInfo(&info);
    int32_t count = ZqPsdLoad_GetLayerCount();
    printf("%s: %d x %d, %d layers\n", argv[1], (int)info.bounds.right, (int)info.bounds.bottom,
           (int)count);
    printf("%5s  %-24s %24s  %-7s %-5s %7s %-4s %5s\n", "index", "name", "rectangle", "visible",
           "blend", "opacity", "mask", "group");
    for (int32_t i = 0; i < count; ++i) {
        info.index = i;
        if (ZqPsdLoad_GetImageInfo(&info) != ZQPSD_OK) break;
        char rect[64];
        snprintf(rect, sizeof rect, "(%d,%d)-(%d,%d)", (int)info.bounds.left, (int)info.bounds.top,
                 (int)info.bounds.right, (int)info.bounds.bottom);
        /* The precision in %-5.4s stops after the four blend mode characters, so no terminating
           zero is needed. */
        printf("%5d  %-24s %24s  %-7s %-5.4s %7d %-4s %5d\n", (int)i, info.name, rect,
               info.visible ? "yes" : "no", info.blendMode, (int)info.opacity,
               info.maskEnabled ? "on" : "off", (int)info.groupId);
    }

    /* Decode the composite once, as a host would. */
    info.index = -1;
    ZqPsdLoad_GetImageInfo(&info);
    /* That maximum, 3,600,240,004, exceeds a signed 32-bit integer but still fits the uint32_t
       passed to ZqPsdLoad_GetImage. */
    int64_t size = ZqPsd_ImageSize(&info.bounds); /* at most 4 x 30001 x 30001 bytes */
    void* pixels = size > 0 ? malloc((size_t)size) : NULL;
    RECT rect;
    status = pixels ? ZqPsdLoad_GetImage(-1, pixels, (uint32_t)size, &rect) : ZQPSD_ERR_NO_MEMORY;
    printf("composite: %s\n", ZqPsd_StatusText(status));
    free(pixels);
    ZqPsdLoad_Close();
    return status == ZQPSD_OK ? 0 : 1;
}
