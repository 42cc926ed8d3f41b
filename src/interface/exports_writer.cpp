// The writing side of the exported interface: the writer slot. Every
// function runs through the guard, which turns failures into status codes.
#include "interface/guard.h"
#include "legacy/legacy_writer.h"

#include <memory>

namespace {

// The document being written through the interface, if any.
std::unique_ptr<zq::CZqPsdSave> g_writer;

zq::CZqPsdSave& Writer()
{
    if (g_writer == nullptr) zq::Fail(ZQPSD_ERR_NOT_OPEN);
    return *g_writer;
}

}  // namespace

extern "C" {

ZQPSD_API int32_t ZQPSD_CALL ZqPsdSave_Open(const char* fileName, int32_t userParam,
                                            const PsdSaveOptions* options)
{
    (void)userParam;  // the host's value, kept by no one
    return zq::LegacyOpenStatus(zq::Guard([&] {
        auto writer = std::make_unique<zq::CZqPsdSave>(fileName, options);
        // A writer still in the slot is abandoned: destroyed without writing,
        // which closes its (still empty) file.
        g_writer = std::move(writer);
        return ZQPSD_OK;
    }));
}

ZQPSD_API int32_t ZQPSD_CALL ZqPsdSave_SetImage(const void* pixels, int32_t width, int32_t height)
{
    return zq::Guard([&] {
        Writer().SetImage(pixels, width, height);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL ZqPsdSave_SetLayer(const void* pixels, const PsdLayerInfo* info)
{
    return zq::Guard([&] {
        Writer().SetLayer(pixels, info);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL ZqPsdSave_Close(void)
{
    return zq::Guard([] {
        // The writer is used for one document: it leaves the slot now and is
        // destroyed, closing its file, however the writing ends.
        const std::unique_ptr<zq::CZqPsdSave> writer = std::move(g_writer);
        if (writer == nullptr) return ZQPSD_ERR_NOT_OPEN;
        writer->WriteDocument();
        return ZQPSD_OK;
    });
}

}  // extern "C"
