// The reading side of the exported interface: the reader slot and the
// version. Every function runs through the guard, which turns failures into
// status codes.
#include "interface/guard.h"
#include "legacy/legacy_reader.h"

#include <memory>

namespace {

// The legacy exports answer the number their hosts know.
constexpr std::int32_t kLibraryVersion = ZQPSD_LEGACY_VERSION;

// At most one document is open for reading in the whole process.
std::unique_ptr<zq::CZqPsdLoad> g_reader;

const zq::CZqPsdLoad& Reader()
{
    if (g_reader == nullptr) zq::Fail(ZQPSD_ERR_NOT_OPEN);
    return *g_reader;
}

}  // namespace

extern "C" {

ZQPSD_API int32_t ZQPSD_CALL ZqPsdLoad_GetVersion(void)
{
    return kLibraryVersion;
}
#ifndef _WIN32
ZQPSD_API int32_t ZQPSD_CALL ZqPsd_GetVersion(void) __attribute__((alias("ZqPsdLoad_GetVersion")));
#endif

ZQPSD_API int32_t ZQPSD_CALL ZqPsdLoad_Open(const char* fileName, uint32_t maxSize,
                                            const void* /*reserved: never read*/)
{
    return zq::LegacyOpenStatus(zq::Guard([&] {
        if (g_reader != nullptr) return ZQPSD_ERR_ALREADY_OPEN;
        g_reader = std::make_unique<zq::CZqPsdLoad>(fileName, maxSize);
        return ZQPSD_OK;
    }));
}

ZQPSD_API void ZQPSD_CALL ZqPsdLoad_Close(void)
{
    g_reader.reset();
}

ZQPSD_API int32_t ZQPSD_CALL ZqPsdLoad_GetLayerCount(void)
{
    return zq::Guard([] { return Reader().LayerCount(); });
}

ZQPSD_API int32_t ZQPSD_CALL ZqPsdLoad_GetImageInfo(PsdLayerInfo* info)
{
    return zq::Guard([&] {
        const zq::CZqPsdLoad& reader = Reader();
        // No record is no valid index.
        return info == nullptr ? ZQPSD_ERR_BAD_INDEX : reader.GetImageInfo(info);
    });
}

ZQPSD_API int32_t ZQPSD_CALL ZqPsdLoad_GetImage(int32_t index, void* pixels, uint32_t size,
                                                RECT* rect)
{
    return zq::Guard([&] {
        Reader().GetImage(index, pixels, size, rect);
        return ZQPSD_OK;
    });
}

}  // extern "C"
