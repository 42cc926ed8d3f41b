/* Writes a small layered document from built-in pixels, reads it back and
 * prints its layer table. Usage: write_sample OUT.psd */
#include "zqpsd.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Saves three generated layers, reopens the file and compares the decoded layers byte for byte
   with the buffers they came from. The writer is driven in a fixed order: open, composite, layers,
   close; only then does the reader open the same path. Layer infos and pixel buffers sit in
   parallel arrays, and the index read back selects the buffer to compare, so both arrays must keep
   the same order. */
enum { kWidth = 160, kHeight = 120 };

static void put(uint8_t* pixel, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    pixel[0] = b;
    pixel[1] = g;
    pixel[2] = r;
    pixel[3] = a;
}

static PsdLayerInfo layer_info(const char* name, RECT bounds, int32_t opacity, int32_t visible)
{
    PsdLayerInfo info;
    memset(&info, 0, sizeof info);
    info.bounds = bounds;
    snprintf(info.name, sizeof info.name, "%s", name);
    memcpy(info.blendMode, "norm", 4);
    info.opacity = opacity;
    info.visible = visible;
    info.maskEnabled = 1;
    info.groupId = -1;
    return info;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT.psd\n", argv[0]);
        return 2;
    }

    /* Background: a gradient over the whole canvas, also used as the
     * composite. Disc: a red disc with a soft edge. Banner: a hidden bar
     * reaching past the right edge of the canvas. */
    static uint8_t background[4 * kWidth * kHeight];
    static uint8_t disc[4 * 64 * 64];
    static uint8_t banner[4 * 120 * 16];
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            put(&background[4 * (y * kWidth + x)], (uint8_t)(x * 255 / kWidth),
                (uint8_t)(y * 255 / kHeight), 160, 255);
        }
    }
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            int d = (x - 32) * (x - 32) + (y - 32) * (y - 32);
            /* d is the squared distance from (32,32): below 28 x 28 = 784 the pixel is opaque,
               below 32 x 32 = 1024 it gets alpha 96, otherwise 0. At x = 32, y = 3, d is 29 x 29 =
               841, so alpha is 96; the corner (0,0) gives 2048, so 0. */
            put(&disc[4 * (y * 64 + x)], 230, 40, 40, d < 784 ? 255 : d < 1024 ? 96 : 0);
        }
    }
    for (int k = 0; k < 120 * 16; ++k) put(&banner[4 * k], 250, 250, 250, 200);

    /* Each rectangle must match its buffer's size: the disc is 84 - 20 = 64 wide, the banner 200 -
       80 = 120 wide and 24 - 8 = 16 high, ending 40 pixels past the canvas. */
    const PsdLayerInfo layers[] = {
        layer_info("Background", (RECT){0, 0, kWidth, kHeight}, 255, 1),
        layer_info("Disc", (RECT){20, 30, 84, 94}, 220, 1),
        layer_info("Banner", (RECT){80, 8, 200, 24}, 255, 0),
    };
    const void* pixels[] = {background, disc, banner};

    /* Alpha goes to each layer's transparency channel. */
    PsdSaveOptions options;
    memset(&options, 0, sizeof options);
    options.flags = ZQPSD_SAVE_ALPHA_AS_TRANSPARENCY;
    int32_t status = ZqPsdSave_Open(argv[1], 0, &options);
    if (status == ZQPSD_OK) status = ZqPsdSave_SetImage(background, kWidth, kHeight);
    for (int i = 0; i < 3 && status == ZQPSD_OK; ++i)
        status = ZqPsdSave_SetLayer(pixels[i], &layers[i]);
    /* Close writes the document; it also ends a writer left by a failure. */
    int32_t closed = ZqPsdSave_Close();
    /* The first failure is kept; the result of Close counts only when the earlier calls succeeded. */
    if (status == ZQPSD_OK) status = closed;
    if (status != ZQPSD_OK) {
        fprintf(stderr, "%s: %s (status %d)\n", argv[1], ZqPsd_StatusText(status), (int)status);
        return 1;
    }

    status = ZqPsdLoad_Open(argv[1], 30001, NULL);
    if (status != ZQPSD_OK) {
        fprintf(stderr, "%s: %s (status %d)\n", argv[1], ZqPsd_StatusText(status), (int)status);
        return 1;
    }
    int32_t count = ZqPsdLoad_GetLayerCount();
    printf("%s: %d x %d, %d layers\n", argv[1], kWidth, kHeight, (int)count);
    printf("%5s  %-12s %20s  %-7s %-5s %7s  %s\n", "index", "name", "rectangle", "visible", "blend",
           "opacity", "pixels");
    int same = 1;
    for (int32_t i = 0; i < count; ++i) {
        PsdLayerInfo info;
        memset(&info, 0, sizeof info);
        info.index = i;
        if (ZqPsdLoad_GetImageInfo(&info) != ZQPSD_OK) break;
        uint32_t size = 4u * (uint32_t)(info.bounds.right - info.bounds.left) *
                        (uint32_t)(info.bounds.bottom - info.bounds.top);
        /* malloc(0) may return NULL, which would look like a failed allocation, so an empty layer
           asks for one byte. */
        void* back = malloc(size ? size : 1);
        RECT rect;
        /* i < 3 is tested before memcmp so that a file with more layers cannot index past the end
           of pixels. */
        int match = back != NULL && ZqPsdLoad_GetImage(i, back, size, &rect) == ZQPSD_OK && i < 3 &&
                    memcmp(back, pixels[i], size) == 0;
        same = same && match;
        free(back);
        char bounds[48];
        snprintf(bounds, sizeof bounds, "(%d,%d)-(%d,%d)", (int)info.bounds.left,
                 (int)info.bounds.top, (int)info.bounds.right, (int)info.bounds.bottom);
        printf("%5d  %-12s %20s  %-7s %-5.4s %7d  %s\n", (int)i, info.name, bounds,
               info.visible ? "yes" : "no", info.blendMode, (int)info.opacity,
               match ? "as written" : "DIFFER");
    }
    ZqPsdLoad_Close();
    /* With no layers the loop never runs and same stays 1, so the count is checked too. */
    return same && count == 3 ? 0 : 1;
}
