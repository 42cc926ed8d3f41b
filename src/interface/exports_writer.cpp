// The writing side of the exported interface: the writer slot and every
// failure turned into its status code. Nothing is ever thrown across these
// functions.
#include "interface/file_access.h"
#include "interface/status.h"
#include "writer/psd_save.h"

#include <memory>
#include <new>
#include <stdexcept>

namespace {

// The document being written through the interface, if any.
zq::CZqPsdSave* g_writer = nullptr;

}  // namespace

extern "C" {

ZQPSD_API int32_t ZQPSD_CALL ZqPsdSave_Open(const char* fileName, int32_t userParam,
                                            const PsdSaveOptions* options)
{
    try {
        auto* writer = new zq::CZqPsdSave(fileName, userParam, options);
        // A writer still in the slot is abandoned: destroyed without writing,
        // which closes its (still empty) file.
        delete g_writer;
        g_writer = writer;
        return ZQPSD_OK;
    } catch (const zq::CZqFileException& e) {
        return e.code;
    } catch (const std::bad_alloc&) {
        return ZQPSD_ERR_NO_MEMORY;
    } catch (...) {
        return ZQPSD_ERR_FILE;
    }
}

ZQPSD_API int32_t ZQPSD_CALL ZqPsdSave_SetImage(const void* pixels, int32_t width, int32_t height)
{
    if (g_writer == nullptr) return ZQPSD_ERR_NOT_OPEN;
    g_writer->SetImage(pixels, width, height);
    return ZQPSD_OK;
}

ZQPSD_API int32_t ZQPSD_CALL ZqPsdSave_SetLayer(const void* pixels, const PsdLayerInfo* info)
{
    if (g_writer == nullptr) return ZQPSD_ERR_NOT_OPEN;
    try {
        g_writer->SetLayer(pixels, info);
        return ZQPSD_OK;
    } catch (...) {
        // Appending a record can only run out of memory.
        return ZQPSD_ERR_NO_MEMORY;
    }
}

ZQPSD_API int32_t ZQPSD_CALL ZqPsdSave_Close(void)
{
    if (g_writer == nullptr) return ZQPSD_ERR_NOT_OPEN;
    // The writer is used for one document: it leaves the slot now and is
    // destroyed, closing its file, however the writing ends.
    const std::unique_ptr<zq::CZqPsdSave> writer(g_writer);
    g_writer = nullptr;
    try {
        writer->WriteDocument();
        return ZQPSD_OK;
    } catch (const zq::CZqPsdSave::CException& e) {
        return e.code;
    } catch (const std::bad_alloc&) {
        return ZQPSD_ERR_NO_MEMORY;
    } catch (const std::length_error&) {
        // A scratch buffer larger than any allocation can be.
        return ZQPSD_ERR_NO_MEMORY;
    } catch (...) {
        return ZQPSD_ERR_WRITE;
    }
}

}  // extern "C"
