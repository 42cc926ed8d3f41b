/* Writes a two-layer document from built-in pixels, then reads it back and
 * checks that both layers decode to the pixels written.
 * Usage: write_layers OUT.psd */
#include "zqpsd.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kWidth = 160, kHeight = 120, kDisc = 64 };

static void put(uint8_t* pixel, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    pixel[0] = b; /* BGRA in memory */
    pixel[1] = g;
    pixel[2] = r;
    pixel[3] = a;
}

static PsdLayerInfo layer_info(const char* name, RECT bounds, int32_t opacity)
{
    PsdLayerInfo info;
    memset(&info, 0, sizeof info);
    info.bounds = bounds;
    snprintf(info.name, sizeof info.name, "%s", name);
    memcpy(info.blendMode, "norm", 4);
    info.opacity = opacity;
    info.visible = 1;
    info.maskEnabled = 1;
    info.groupId = -1; /* no layer group */
    return info;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT.psd\n", argv[0]);
        return 2;
    }

    /* The background, a gradient over the whole canvas, is also the
     * composite; the disc has a soft edge of alpha 96. */
    static uint8_t background[4 * kWidth * kHeight];
    static uint8_t disc[4 * kDisc * kDisc];
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            put(&background[4 * (y * kWidth + x)], (uint8_t)(x * 255 / kWidth),
                (uint8_t)(y * 255 / kHeight), 160, 255);
    for (int y = 0; y < kDisc; ++y) {
        for (int x = 0; x < kDisc; ++x) {
            int d = (x - 32) * (x - 32) + (y - 32) * (y - 32);
            put(&disc[4 * (y * kDisc + x)], 230, 40, 40, d < 784 ? 255 : d < 1024 ? 96 : 0);
        }
    }
    const PsdLayerInfo layers[2] = {
        layer_info("Background", (RECT){0, 0, kWidth, kHeight}, 255),
        layer_info("Disc", (RECT){20, 30, 20 + kDisc, 30 + kDisc}, 220),
    };
    const uint8_t* pixels[2] = {background, disc};

    /* No options: alpha goes to each layer's transparency channel, and no
     * progress is reported. The writer keeps the pixel pointers, so the
     * buffers stay valid until ZqPsdSave_Close returns. */
    int32_t status = ZqPsdSave_Open(argv[1], 0, NULL);
    if (status == ZQPSD_OK) status = ZqPsdSave_SetImage(background, kWidth, kHeight);
    for (int i = 0; i < 2 && status == ZQPSD_OK; ++i)
        status = ZqPsdSave_SetLayer(pixels[i], &layers[i]); /* bottom first */
    /* Close writes the file; it also ends a writer left open by a failure. */
    int32_t closed = ZqPsdSave_Close();
    if (status == ZQPSD_OK) status = closed;
    if (status != ZQPSD_OK) {
        fprintf(stderr, "%s: %s (status %d)\n", argv[1], ZqPsd_StatusText(status), (int)status);
        return 1;
    }

    status = ZqPsdLoad_Open(argv[1], ZQPSD_READER_MAX_SIDE, NULL);
    if (status != ZQPSD_OK) {
        fprintf(stderr, "%s: %s (status %d)\n", argv[1], ZqPsd_StatusText(status), (int)status);
        return 1;
    }
    int32_t count = ZqPsdLoad_GetLayerCount();
    int same = count == 2;
    for (int32_t i = 0; i < count && i < 2; ++i) {
        PsdLayerInfo info;
        memset(&info, 0, sizeof info);
        info.index = i;
        ZqPsdLoad_GetImageInfo(&info);
        int64_t size = ZqPsd_ImageSize(&info.bounds);
        void* back = malloc(size > 0 ? (size_t)size : 1);
        RECT rect;
        int match = back != NULL && size > 0 &&
                    ZqPsdLoad_GetImage(i, back, (uint32_t)size, &rect) == ZQPSD_OK &&
                    memcmp(back, pixels[i], (size_t)size) == 0;
        free(back);
        printf("layer %d %-10s (%d,%d)-(%d,%d) opacity %3d: %s\n", (int)i, info.name,
               (int)info.bounds.left, (int)info.bounds.top, (int)info.bounds.right,
               (int)info.bounds.bottom, (int)info.opacity, match ? "as written" : "DIFFERENT");
        same = same && match;
    }
    ZqPsdLoad_Close();
    printf("%s: %d x %d, %d layers\n", argv[1], kWidth, kHeight, (int)count);
    return same ? 0 : 1;
}
