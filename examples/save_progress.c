/* Writes a document of several layers and receives the writer's progress:
 * one message per layer written, carrying the host's wParam and the
 * percentage done. On Windows the messages are posted to a window (here a
 * message-only one); elsewhere options.hwnd is a file descriptor, here the
 * write end of a pipe, that receives one 12-byte record per message.
 * Usage: save_progress OUT.psd */
#include "zqpsd.h"

#include <stdio.h>
#include <string.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

enum { kSide = 256, kLayers = 8, kMessage = 0x8001 /* WM_APP + 1 */, kTag = 42 };

static uint8_t pixels[kLayers][4 * kSide * kSide];

/* Writes the document; options.hwnd says where progress goes. */
static int32_t save(const char* path, uint32_t hwnd)
{
    PsdSaveOptions options;
    memset(&options, 0, sizeof options);
    options.hwnd = hwnd;
    options.message = kMessage;
    options.wParam = kTag;
    options.flags = ZQPSD_SAVE_ALPHA_AS_TRANSPARENCY;

    int32_t status = ZqPsdSave_Open(path, 0, &options);
    if (status == ZQPSD_OK) status = ZqPsdSave_SetImage(NULL, kSide, kSide);
    for (int i = 0; i < kLayers && status == ZQPSD_OK; ++i) {
        for (int k = 0; k < kSide * kSide; ++k) {
            pixels[i][4 * k + 0] = (uint8_t)(k * (i + 1));
            pixels[i][4 * k + 1] = (uint8_t)(k >> 8);
            pixels[i][4 * k + 2] = (uint8_t)(32 * i);
            pixels[i][4 * k + 3] = 255;
        }
        PsdLayerInfo info;
        memset(&info, 0, sizeof info);
        info.bounds = (RECT){0, 0, kSide, kSide};
        snprintf(info.name, sizeof info.name, "Layer %d", i + 1);
        memcpy(info.blendMode, "norm", 4);
        info.opacity = 255;
        info.visible = 1;
        info.groupId = -1;
        status = ZqPsdSave_SetLayer(pixels[i], &info);
    }
    int32_t closed = ZqPsdSave_Close(); /* progress arrives during this call */
    return status == ZQPSD_OK ? closed : status;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT.psd\n", argv[0]);
        return 2;
    }
    int received = 0, last = 0;

#ifdef _WIN32
    /* Messages are posted, never sent: the writer does not wait for the
     * window, and a host's message loop picks them up. */
    HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    if (window == NULL) return 1;
    int32_t status = save(argv[1], (uint32_t)(uintptr_t)window);
    MSG msg;
    while (PeekMessageA(&msg, window, kMessage, kMessage, PM_REMOVE)) {
        if (msg.wParam != kTag) continue;
        printf("progress: %d%%\n", (int)msg.lParam);
        ++received;
        last = (int)msg.lParam;
    }
    DestroyWindow(window);
#else
    /* The writer never blocks on the descriptor: a record that does not fit
     * at once is dropped. A pipe holds far more than these eight records;
     * a host that writes many layers reads the other end while it waits,
     * for example from its event loop. */
    int fds[2];
    if (pipe(fds) != 0) return 1;
    int32_t status = save(argv[1], (uint32_t)fds[1]);
    close(fds[1]);
    struct {
        uint32_t message;
        uint32_t wParam;
        int32_t percent;
    } record;
    while (read(fds[0], &record, sizeof record) == (ssize_t)sizeof record) {
        if (record.message != kMessage || record.wParam != kTag) continue;
        printf("progress: %d%%\n", (int)record.percent);
        ++received;
        last = record.percent;
    }
    close(fds[0]);
#endif

    if (status != ZQPSD_OK) {
        fprintf(stderr, "%s: %s (status %d)\n", argv[1], ZqPsd_StatusText(status), (int)status);
        return 1;
    }
    printf("%s: %d layers written, %d progress messages\n", argv[1], kLayers, received);
    return received == kLayers && last == 100 ? 0 : 1;
}
