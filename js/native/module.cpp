// What the WebAssembly module offers its JavaScript side beyond the document
// API of zqpsd_document.h, which it exports as it is: the status texts, and
// documents moved into and out of the module's memory volume, where the
// writer writes.
#include "platform/memory_volume.h"
#include "zqpsd.h"
#include "zqpsd_document.h"

#include <cstddef>
#include <cstdint>

#define ZQPSD_JS_EXPORT extern "C" __attribute__((used, visibility("default")))

ZQPSD_JS_EXPORT const char* zqpsd_js_status_text(int32_t status)
{
    return ZqPsd_StatusText(status);
}

// Stores size bytes at data as the file at path; 0, or ZQPSD_ERR_FILE.
ZQPSD_JS_EXPORT int32_t zqpsd_js_put_file(const char* path, const void* data, size_t size)
{
    return zq::platform::PutVolumeFile(path, data, size) ? ZQPSD_OK : ZQPSD_ERR_FILE;
}

// Takes the file at path out of the volume: *data (for free()) and *size.
ZQPSD_JS_EXPORT int32_t zqpsd_js_take_file(const char* path, uint8_t** data, size_t* size)
{
    return zq::platform::TakeVolumeFile(path, data, size) ? ZQPSD_OK : ZQPSD_ERR_FILE;
}

// The offsets of the records that js/src/layouts.js reads and writes: a
// change to a record fails the build here, not the pixels there.

static_assert(sizeof(void*) == 4, "the package's records are those of wasm32");
static_assert(sizeof(zqpsd_document_info) == 40);
static_assert(offsetof(zqpsd_document_info, has_real_composite) == 16);
static_assert(offsetof(zqpsd_document_info, horizontal_resolution) == 24);
static_assert(sizeof(zqpsd_layer_info) == 96);
static_assert(offsetof(zqpsd_layer_info, bounds) == 12);
static_assert(offsetof(zqpsd_layer_info, clipping) == 44);
static_assert(offsetof(zqpsd_layer_info, blend_mode) == 48);
static_assert(offsetof(zqpsd_layer_info, mask_bounds) == 64);
static_assert(offsetof(zqpsd_layer_info, group_id) == 92);
static_assert(sizeof(zqpsd_layer_desc) == 44);
static_assert(offsetof(zqpsd_layer_desc, bounds) == 4);
static_assert(offsetof(zqpsd_layer_desc, blend_mode) == 20);
static_assert(offsetof(zqpsd_layer_desc, opacity) == 24);
static_assert(offsetof(zqpsd_layer_desc, mask_disabled) == 40);
static_assert(sizeof(zqpsd_format) == 36);
static_assert(offsetof(zqpsd_format, has_icc_profile) == 32);
static_assert(sizeof(zqpsd_layer_details) == 40);
static_assert(offsetof(zqpsd_layer_details, key) == 8);
static_assert(offsetof(zqpsd_layer_details, extent) == 16);
static_assert(offsetof(zqpsd_layer_details, native_samples) == 36);
static_assert(sizeof(zqpsd_layer_extra) == 48);
static_assert(offsetof(zqpsd_layer_extra, mask_pixels) == 12);
static_assert(offsetof(zqpsd_layer_extra, mask_bounds) == 16);
static_assert(offsetof(zqpsd_layer_extra, mask_stride) == 32);
static_assert(offsetof(zqpsd_layer_extra, mask_enabled) == 44);
static_assert(sizeof(zqpsd_layer_changes) == 68);
static_assert(offsetof(zqpsd_layer_changes, blend_mode) == 12);
static_assert(offsetof(zqpsd_layer_changes, group_id) == 32);
static_assert(offsetof(zqpsd_layer_changes, bounds) == 36);
static_assert(offsetof(zqpsd_layer_changes, pixels) == 52);
static_assert(offsetof(zqpsd_layer_changes, pixel_flags) == 64);
static_assert(sizeof(zqpsd_render_options) == 32);
static_assert(offsetof(zqpsd_render_options, area) == 8);
static_assert(offsetof(zqpsd_render_options, flags) == 24);
static_assert(offsetof(zqpsd_render_options, not_drawn) == 28);
