/* A program built against an installed zqpsd, as a new user builds one: it
 * checks that the header and the library it loads agree on the version,
 * writes a two-layer document, then opens a document (the one it wrote, or
 * the one named) and prints its layer table.
 * Usage: consumer OUT.psd [IN.psd] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zqpsd.h>
#include <zqpsd_document.h>

static int32_t write_document(const char* path)
{
    static uint8_t pixels[4 * 32 * 32];
    for (size_t k = 0; k < sizeof pixels; ++k) pixels[k] = (uint8_t)(k % 4 == 3 ? 255 : k * 7);
    PsdLayerInfo info;
    memset(&info, 0, sizeof info);
    memcpy(info.blendMode, "norm", 4);
    info.opacity = 255;
    info.visible = 1;
    info.groupId = -1;

    int32_t status = ZqPsdSave_Open(path, 0, NULL);
    if (status != ZQPSD_OK) return status;
    ZqPsdSave_SetImage(NULL, 48, 40);
    info.bounds = (RECT){0, 0, 32, 32};
    strcpy(info.name, "First");
    ZqPsdSave_SetLayer(pixels, &info);
    info.bounds = (RECT){16, 8, 48, 40};
    strcpy(info.name, "Second");
    ZqPsdSave_SetLayer(pixels, &info);
    return ZqPsdSave_Close();
}

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) return 2;
    if (zqpsd_get_version() != ZQPSD_VERSION || ZqPsdLoad_GetVersion() != ZQPSD_LEGACY_VERSION) {
        fprintf(stderr, "header %d, library %d\n", ZQPSD_VERSION, (int)zqpsd_get_version());
        return 1;
    }
    printf("zqpsd %d.%d.%d\n", ZQPSD_VERSION_MAJOR, ZQPSD_VERSION_MINOR, ZQPSD_VERSION_PATCH);
    int32_t status = write_document(argv[1]);
    const char* path = argc == 3 ? argv[2] : argv[1];
    if (status == ZQPSD_OK) status = ZqPsdLoad_Open(path, ZQPSD_READER_MAX_SIDE, NULL);
    if (status != ZQPSD_OK) {
        fprintf(stderr, "%s: %s\n", path, ZqPsd_StatusText(status));
        return 1;
    }
    int32_t count = ZqPsdLoad_GetLayerCount();
    printf("%s: %d layers\n", path, (int)count);
    for (int32_t i = 0; i < count; ++i) {
        PsdLayerInfo info;
        memset(&info, 0, sizeof info);
        info.index = i;
        ZqPsdLoad_GetImageInfo(&info);
        int64_t size = ZqPsd_ImageSize(&info.bounds);
        void* pixels = size > 0 ? malloc((size_t)size) : NULL;
        RECT rect;
        if (pixels != NULL) status = ZqPsdLoad_GetImage(i, pixels, (uint32_t)size, &rect);
        free(pixels);
        printf("  %d %s: %s\n", (int)i, info.name, ZqPsd_StatusText(status));
        if (status != ZQPSD_OK) break;
    }
    ZqPsdLoad_Close();
    return status == ZQPSD_OK ? 0 : 1;
}
