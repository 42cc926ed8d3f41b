/* Writes one fixed layered document through the public interface, or reads
 * a document and prints a digest of every layer and of the composite. Built
 * for Linux and for Windows, it shows that both builds write the same bytes
 * and decode the same pixels.
 *
 *   sample_document write OUT.psd
 *   sample_document dump IN.psd
 */
#include "zqpsd.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Enumerators are constant expressions in C, which the sizes of the static arrays in Write need; a
   const int would not do. */
enum { kWidth = 40, kHeight = 30 };

/* Of every three 64-byte blocks the first is regular and the other two are noise. Unsigned
   arithmetic wraps the same way on both platforms, so a seed gives the same bytes everywhere. */
static void Fill(uint8_t* pixels, size_t count, unsigned seed)
{
    /* A mix of runs and noise so that both raw and PackBits rows occur. */
    unsigned state = seed * 2654435761u + 1u;
    for (size_t i = 0; i < count; ++i) {
        if ((i / 64) % 3 == 0) {
            /* The pattern repeats every 4 bytes, so each channel is constant within the block:
               seed 1 gives 40, 57, 74, 91. */
            pixels[i] = (uint8_t)(seed * 40u + (unsigned)(i % 4) * 17u);
        } else {
            state = state * 1103515245u + 12345u;
            /* The low bits of such a generator repeat after short periods, so the byte is taken
               from higher up. */
            pixels[i] = (uint8_t)(state >> 16);
        }
    }
}

static void SetInfo(PsdLayerInfo* info, const char* name, int32_t left, int32_t top, int32_t right,
                    int32_t bottom, int32_t opacity, const char* blend)
{
    /* Clearing everything first keeps leftover stack bytes out of fields that are not set below. */
    memset(info, 0, sizeof *info);
    info->groupId = -1;
    info->bounds.left = left;
    info->bounds.top = top;
    info->bounds.right = right;
    info->bounds.bottom = bottom;
    snprintf(info->name, sizeof info->name, "%s", name);
    info->visible = 1;
    /* Copies exactly four characters and no terminator, so shorter keys must be padded, as in "mul
       ". */
    memcpy(info->blendMode, blend, 4);
    info->opacity = opacity;
}

static int Write(const char* path)
{
    static uint8_t composite[4 * kWidth * kHeight];
    static uint8_t background[4 * kWidth * kHeight];
    /* The sizes must match the bounds passed below: 20 - (-5) = 25 columns and 32 - 20 = 12 rows. */
    static uint8_t shifted[4 * 25 * 12];
    static uint8_t opaque[4 * 8 * 8];
    PsdLayerInfo info;
    PsdSaveOptions options;
    int32_t status;

    Fill(composite, sizeof composite, 1);
    for (size_t i = 3; i < sizeof composite; i += 4) composite[i] = 255;
    Fill(background, sizeof background, 2);
    Fill(shifted, sizeof shifted, 3);
    memset(opaque, 0xFF, sizeof opaque);

    /* Progress goes nowhere; bit 1 clear writes alpha as a user mask. */
    memset(&options, 0, sizeof options);
    status = ZqPsdSave_Open(path, 7, &options);
    if (status != 0) return status;
    ZqPsdSave_SetImage(composite, kWidth, kHeight);
    SetInfo(&info, "background", 0, 0, kWidth, kHeight, 255, "norm");
    ZqPsdSave_SetLayer(background, &info);
    /* This layer reaches 5 columns past the left edge and 2 rows below the 30-row canvas, and its
       name holds a byte beyond ASCII. */
    SetInfo(&info, "shifted \xe9", -5, 20, 20, 32, 128, "mul ");
    ZqPsdSave_SetLayer(shifted, &info);
    SetInfo(&info, "opaque", 30, 2, 38, 10, 255, "scrn");
    /* Has to follow SetInfo, which sets every layer visible. */
    info.visible = 0;
    ZqPsdSave_SetLayer(opaque, &info);
    return ZqPsdSave_Close();
}

static unsigned long Digest(const uint8_t* bytes, size_t count)
{
    unsigned long hash = 2166136261ul;
    /* This is 32-bit FNV-1a. The mask is needed because unsigned long has 64 bits on 64-bit Linux
       but 32 on Windows. */
    for (size_t i = 0; i < count; ++i) hash = ((hash ^ bytes[i]) * 16777619ul) & 0xFFFFFFFFul;
    return hash;
}

static int DumpOne(int32_t index)
{
    PsdLayerInfo info;
    RECT rect;
    memset(&info, 0, sizeof info);
    info.index = index;
    int32_t status = ZqPsdLoad_GetImageInfo(&info);
    if (status != 0) return status;
    const long width = info.bounds.right - info.bounds.left;
    const long height = info.bounds.bottom - info.bounds.top;
    const size_t size = (size_t)(4 * width * height);
    /* malloc(0) may return NULL, which would make an empty layer look like a lack of memory. */
    uint8_t* pixels = malloc(size > 0 ? size : 1);
    if (pixels == NULL) return 315;
    status = ZqPsdLoad_GetImage(index, pixels, (uint32_t)size, &rect);
    if (status == 0) {
        printf(
            "%d \"%s\" (%ld,%ld)-(%ld,%ld) visible %d blend %.4s opacity %d mask %d group %d"
            " pixels %08lx\n",
            (int)index, info.name, (long)rect.left, (long)rect.top, (long)rect.right,
            (long)rect.bottom, (int)info.visible, info.blendMode, (int)info.opacity,
            (int)info.maskEnabled, (int)info.groupId, Digest(pixels, size));
    }
    free(pixels);
    return status;
}

static int Dump(const char* path)
{
    int32_t status = ZqPsdLoad_Open(path, 30000, NULL);
    if (status != 0) return status;
    const int32_t count = ZqPsdLoad_GetLayerCount();
    printf("layers %d\n", (int)count);
    /* Starts at -1 to print the merged image before the layers. The first failure ends the loop,
       but the document is still closed. */
    for (int32_t i = -1; i < count && status == 0; ++i) status = DumpOne(i);
    ZqPsdLoad_Close();
    return status;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s write|dump FILE.psd\n", argv[0]);
        return 2;
    }
    const int status = strcmp(argv[1], "write") == 0 ? Write(argv[2]) : Dump(argv[2]);
    if (status != 0) fprintf(stderr, "%s: %s\n", argv[2], ZqPsd_StatusText(status));
    return status == 0 ? 0 : 1;
}
