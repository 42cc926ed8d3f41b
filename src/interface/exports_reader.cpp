// The reading side of the exported interface: the reader slot, the version,
// and every failure turned into its status code. Nothing is ever thrown
// across these functions.
#include "interface/file_access.h"
#include "interface/status.h"
#include "reader/psd_load.h"

#include <new>

namespace {

// At most one document is open for reading in the whole process.
zq::CZqPsdLoad* g_reader = nullptr;

}  // namespace

extern "C" {

ZQPSD_API int32_t ZQPSD_CALL ZqPsdLoad_GetVersion(void)
{
    return zq::kLibraryVersion;
}
#ifndef _WIN32
ZQPSD_API int32_t ZQPSD_CALL ZqPsd_GetVersion(void) __attribute__((alias("ZqPsdLoad_GetVersion")));
#endif

ZQPSD_API int32_t ZQPSD_CALL ZqPsdLoad_Open(const char* fileName, uint32_t maxSize,
                                            const void* /*reserved: never read*/)
{
    if (g_reader != nullptr) return ZQPSD_ERR_ALREADY_OPEN;
    try {
        g_reader = new zq::CZqPsdLoad(fileName, maxSize);
        return ZQPSD_OK;
    } catch (const zq::CZqFileException& e) {
        return e.code;
    } catch (const zq::CZqPsdLoad::CException& e) {
        return e.code;
    } catch (const std::bad_alloc&) {
        return ZQPSD_ERR_NO_MEMORY;
    } catch (...) {
        return ZQPSD_ERR_INVALID;
    }
}

ZQPSD_API void ZQPSD_CALL ZqPsdLoad_Close(void)
{
    delete g_reader;
    g_reader = nullptr;
}

ZQPSD_API int32_t ZQPSD_CALL ZqPsdLoad_GetLayerCount(void)
{
    return g_reader == nullptr ? ZQPSD_ERR_NOT_OPEN : g_reader->LayerCount();
}

ZQPSD_API int32_t ZQPSD_CALL ZqPsdLoad_GetImageInfo(PsdLayerInfo* info)
{
    return g_reader == nullptr ? ZQPSD_ERR_NOT_OPEN : g_reader->GetImageInfo(info);
}

ZQPSD_API int32_t ZQPSD_CALL ZqPsdLoad_GetImage(int32_t index, void* pixels, uint32_t size,
                                                RECT* rect)
{
    if (g_reader == nullptr) return ZQPSD_ERR_NOT_OPEN;
    try {
        g_reader->GetImage(index, pixels, size, rect);
        return ZQPSD_OK;
    } catch (const zq::CZqPsdDecomp::CZqPsdDecompException& e) {
        return e.code;
    } catch (const zq::CZqPsdLoad::CException& e) {
        return e.code;
    } catch (...) {
        return ZQPSD_ERR_INVALID;
    }
}

}  // extern "C"
