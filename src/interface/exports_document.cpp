// The document API's exports: handles over the library's reader and writer.
// Every function runs through the guard, which turns failures into status
// codes; a handle holds no state but its object's, so calls on different
// handles never meet.
#include "document/document.h"
#include "document/document_writer.h"
#include "interface/guard.h"
#include "zqpsd_document.h"

#include <cstring>
#include <memory>

struct zqpsd_document {
    template <typename... Args>
    explicit zqpsd_document(Args&&... args) : document(std::forward<Args>(args)...)
    {
    }
    zq::CZqDocument document;
};

struct zqpsd_writer {
    template <typename... Args>
    explicit zqpsd_writer(Args&&... args) : writer(std::forward<Args>(args)...)
    {
    }
    zq::CZqDocumentWriter writer;
};

namespace {

const zq::CZqDocument& Document(const zqpsd_document* document)
{
    if (document == nullptr) zq::Fail(ZQPSD_ERR_ARGUMENT);
    return document->document;
}

zq::CZqDocumentWriter& Writer(zqpsd_writer* writer)
{
    if (writer == nullptr) zq::Fail(ZQPSD_ERR_ARGUMENT);
    return writer->writer;
}

template <typename T>
T& Out(T* pointer)
{
    if (pointer == nullptr) zq::Fail(ZQPSD_ERR_ARGUMENT);
    return *pointer;
}

}  // namespace

extern "C" {

ZQPSD_API int32_t ZQPSD_CALL zqpsd_open_file(const char* path, zqpsd_document** document)
{
    return zq::Guard([&] {
        zqpsd_document*& out = Out(document);
        out = nullptr;
        out = std::make_unique<zqpsd_document>(path).release();
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_open_memory(const void* data, size_t size,
                                               zqpsd_document** document)
{
    return zq::Guard([&] {
        zqpsd_document*& out = Out(document);
        out = nullptr;
        out = std::make_unique<zqpsd_document>(static_cast<const std::uint8_t*>(data), size)
                  .release();
        return ZQPSD_OK;
    });
}

ZQPSD_API void ZQPSD_CALL zqpsd_close(zqpsd_document* document)
{
    delete document;
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_document_info(const zqpsd_document* document,
                                                     zqpsd_document_info* info)
{
    return zq::Guard([&] {
        const zq::CZqDocument& doc = Document(document);
        Out(info) = doc.Info();
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_layer_info(const zqpsd_document* document, int32_t index,
                                                  zqpsd_layer_info* info)
{
    return zq::Guard([&] {
        const zq::CZqDocument& doc = Document(document);
        zqpsd_layer_info& out = Out(info);
        out = doc.LayerInfo(index);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_layer_name(const zqpsd_document* document, int32_t index,
                                                  char* name, size_t capacity, size_t* size)
{
    return zq::Guard([&] {
        const std::string& text = Document(document).LayerName(index);
        if (size != nullptr) *size = text.size();
        if (name == nullptr && capacity != 0) return ZQPSD_ERR_ARGUMENT;
        if (capacity < text.size() + 1) return ZQPSD_ERR_BUFFER_TOO_SMALL;
        std::memcpy(name, text.c_str(), text.size() + 1);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_read_layer(const zqpsd_document* document, int32_t index,
                                              void* pixels, size_t stride, size_t size,
                                              uint32_t flags)
{
    return zq::Guard([&] {
        const zq::CZqDocument& doc = Document(document);
        if (index < 0) return ZQPSD_ERR_BAD_INDEX;
        doc.ReadImage(index, pixels, stride, size, flags);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_read_composite(const zqpsd_document* document, void* pixels,
                                                  size_t stride, size_t size, uint32_t flags)
{
    return zq::Guard([&] {
        Document(document).ReadImage(-1, pixels, stride, size, flags);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_read_layer_mask(const zqpsd_document* document, int32_t index,
                                                   uint8_t* plane, size_t stride, size_t size)
{
    return zq::Guard([&] {
        Document(document).ReadMask(index, plane, stride, size);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_create(const char* path, int32_t width, int32_t height,
                                                 uint32_t flags, zqpsd_writer** writer)
{
    return zq::Guard([&] {
        zqpsd_writer*& out = Out(writer);
        out = nullptr;
        out = std::make_unique<zqpsd_writer>(path, width, height, flags).release();
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_add_layer(zqpsd_writer* writer,
                                                    const zqpsd_layer_desc* desc,
                                                    const void* pixels, size_t stride, size_t size)
{
    return zq::Guard([&] {
        zq::CZqDocumentWriter& w = Writer(writer);
        w.AddLayer(Out(desc), pixels, stride, size);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_begin_group(zqpsd_writer* writer,
                                                      const zqpsd_layer_desc* desc)
{
    return zq::Guard([&] {
        zq::CZqDocumentWriter& w = Writer(writer);
        w.BeginGroup(Out(desc));
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_end_group(zqpsd_writer* writer)
{
    return zq::Guard([&] {
        Writer(writer).EndGroup();
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_set_composite(zqpsd_writer* writer, const void* pixels,
                                                        size_t stride, size_t size, uint32_t flags)
{
    return zq::Guard([&] {
        Writer(writer).SetComposite(pixels, stride, size, flags);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_close(zqpsd_writer* writer)
{
    // The writer goes however the writing ends.
    const std::unique_ptr<zqpsd_writer> owned(writer);
    return zq::Guard([&] {
        Writer(owned.get()).Write();
        return ZQPSD_OK;
    });
}

ZQPSD_API void ZQPSD_CALL zqpsd_writer_discard(zqpsd_writer* writer)
{
    delete writer;
}

}  // extern "C"
