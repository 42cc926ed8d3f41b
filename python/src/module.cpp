// The zqpsd extension module: documents and writers of the library's
// document API, with every decode and write run with the GIL released.
#include "errors.h"
#include "gil.h"
#include "layer_kind.h"
#include "zqpsd_document.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <shared_mutex>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// zqpsd.Error: a plain reference, never released; it lives as long as the
// module.
PyObject* g_error = nullptr;

// The library's status as zqpsd.Error, with .status.
[[noreturn]] void Raise(std::int32_t status, const std::string& what)
{
    // The library's reason, which says what it found and where.
    char text[256];
    // The recorded text is used only when its status is the one being raised. Mask() raises
    // ZQPSD_ERR_NO_MASK without a failed library call, so an unrelated earlier error could still
    // be on record; the general text for the status is taken then.
    const std::string reason =
        zqpsd_last_error(text, sizeof text) == status ? text : ZqPsd_StatusText(status);
    zqpy::RaiseError(what + ": " + reason + " (status " + std::to_string(status) + ")", status,
                     reason);
}

// Needs the GIL, because a failure builds a Python exception. Callers that release the GIL
// therefore store the status inside the released block and check it after that block has ended.
void Check(std::int32_t status, const char* what)
{
    if (status != ZQPSD_OK) Raise(status, what);
}

py::tuple Rect(const RECT& r)
{
    return py::make_tuple(r.left, r.top, r.right, r.bottom);
}

// An inverted rectangle counts as empty: a negative width becomes 0, so the array shapes and the
// casts to size_t made from it never wrap to a huge value. The 64-bit result also keeps products
// such as 4 * w out of 32-bit arithmetic.
std::int64_t Width(const RECT& r)
{
    return std::max<std::int64_t>(0, ZqPsd_RectWidth(&r));
}
std::int64_t Height(const RECT& r)
{
    return std::max<std::int64_t>(0, ZqPsd_RectHeight(&r));
}

// A new array of the given shape in memory of its own. NumPy would ask the
// kernel for huge pages for a large array, and the first touch of those
// costs more than the whole decode on the main thread of this kind of
// machine; plain malloc memory does not.
template <typename Sample>
py::array_t<Sample> NewArray(std::vector<py::ssize_t> shape)
{
    // A (2, 3, 4) shape of uint16 gives 2 * 2 * 3 * 4 = 48 bytes. A side of 0 makes the whole
    // product 0.
    std::size_t bytes = sizeof(Sample);
    for (const py::ssize_t side : shape) bytes *= static_cast<std::size_t>(side);
    // malloc(0) may return null, which the next line would take for a lack of memory, so an empty
    // array still gets one byte.
    void* memory = std::malloc(std::max<std::size_t>(bytes, 1));
    if (memory == nullptr) throw std::bad_alloc();
    // Given an owner, the array refers to this memory instead of copying it, and the block is
    // freed when the last array or view that uses it is gone. The samples are uninitialised until
    // a decode fills them.
    const py::capsule owner(memory, [](void* block) { std::free(block); });
    return py::array_t<Sample>(shape, static_cast<Sample*>(memory), owner);
}

// An open document, usable from several threads at once. The methods that read it hold mutex_
// shared for their whole run, and Close() takes it exclusively, so the handle cannot be freed
// under a running decode. After Close() the readers raise ValueError through Handle().
class Document {
public:
    // A path, or a buffer that the document keeps alive while it is open.
    // path: the file name's bytes (os.fsencode), which need not be UTF-8.
    static std::unique_ptr<Document> FromFile(const py::bytes& name)
    {
        // Copied while the GIL is still held, so that the block below works on plain C++ memory
        // and touches no Python object.
        const std::string path = name;
        auto document = std::make_unique<Document>();
        std::int32_t status;
        {
            const zqpy::WithoutGil released;
            status = zqpsd_open_file(path.c_str(), &document->handle_);
        }
        // The path may hold bytes that are not UTF-8; RaiseError passes the message through
        // FileNameText, so they do not break the error itself.
        Check(status, ("cannot open " + path).c_str());
        return document;
    }

    static std::unique_ptr<Document> FromBuffer(const py::buffer& data)
    {
        auto document = std::make_unique<Document>();
        // The buffer_info keeps the buffer exported until Close() resets it. While it is exported,
        // an object such as a bytearray refuses to be resized, so info.ptr stays valid for the
        // library.
        document->buffer_ = std::make_unique<py::buffer_info>(data.request());
        const py::buffer_info& info = *document->buffer_;
        // The stride matters only from two elements on, since with fewer there is no step to take.
        // memoryview(data)[::2] has a stride of 2 and is refused. ndim is tested first because
        // shape[0] and strides[0] exist only with a dimension.
        if (info.ndim != 1 || info.itemsize != 1 || (info.shape[0] > 1 && info.strides[0] != 1)) {
            throw py::value_error("the document must be a contiguous buffer of bytes");
        }
        document->owner_ = data;
        std::int32_t status;
        {
            const zqpy::WithoutGil released;
            status = zqpsd_open_memory(info.ptr, static_cast<std::size_t>(info.size),
                                       &document->handle_);
        }
        Check(status, "cannot open the document");
        return document;
    }

    // Must run with the GIL held: Close() may release and retake it while waiting for the lock,
    // and it drops the references to the buffer's Python object.
    ~Document() { Close(); }

    void Close()
    {
        // Waits for decodes running on other threads, without the GIL,
        // which they need to finish.
        std::unique_lock lock(mutex_, std::defer_lock);
        zqpy::LockWithoutGil(lock);
        // The handle goes first, while the memory given to zqpsd_open_memory is still there; only
        // then are the buffer and its owner let go. The null handle is what tells later calls that
        // the document is closed.
        zqpsd_close(handle_);
        handle_ = nullptr;
        buffer_.reset();
        owner_ = py::object();
    }

    py::dict Info()
    {
        // Declared first and so destroyed last: the document stays open until the result is
        // complete.
        const SharedLock lock = Share();
        zqpsd_document_info info;
        Check(zqpsd_get_document_info(Handle(), &info), "document info");
        py::dict out;
        out["width"] = info.width;
        out["height"] = info.height;
        out["layer_count"] = info.layer_count;
        out["channels"] = info.channels;
        out["has_real_composite"] = info.has_real_composite != 0;
        const zqpsd_format format = Format();
        out["version"] = format.version;
        out["mode"] = zqtool::ModeName(format.mode);
        out["depth"] = format.depth;
        out["color_channels"] = format.color_channels;
        out["composite_has_alpha"] = format.composite_has_alpha != 0;
        out["extra_channels"] = format.extra_channels;
        if (info.has_resolution != 0) {
            out["resolution"] =
                py::make_tuple(info.horizontal_resolution, info.vertical_resolution);
        } else {
            out["resolution"] = py::none();
        }
        return out;
    }

    py::dict Layer(std::int32_t index)
    {
        const SharedLock lock = Share();
        zqpsd_layer_info info;
        Check(zqpsd_get_layer_info(Handle(), index, &info), "layer info");
        // name_size does not count the terminator, so a name of 5 bytes is read into 6, and
        // pop_back() below removes the zero again.
        std::string name(static_cast<std::size_t>(info.name_size) + 1, '\0');
        Check(zqpsd_get_layer_name(Handle(), index, name.data(), name.size(), nullptr),
              "layer name");
        name.pop_back();
        // Indexed by info.kind, so the order is that of the library's values: 0 is "pixel", 1 is
        // "group" and 2 is "group_end". A new kind in the library needs an entry here.
        static const char* const kRecords[] = {"pixel", "group", "group_end"};
        zqpsd_layer_details details{};
        details.struct_size = sizeof details;
        Check(zqpsd_get_layer_details(Handle(), index, &details), "layer details");
        py::dict out;
        out["index"] = index;
        out["record"] = kRecords[info.kind];
        out["kind"] = zqtool::LayerKindName(details);
        // The key may fill its array with no terminator, so strnlen stops at the array's size. The
        // blend mode below is bounded to 4 characters in the same way.
        out["key"] = std::string(details.key, strnlen(details.key, sizeof details.key));
        out["extent"] = Rect(details.extent);
        out["parent"] = info.parent;
        out["depth"] = info.depth;
        out["bounds"] = Rect(info.bounds);
        out["visible"] = info.visible != 0;
        out["opacity"] = info.opacity;
        out["fill_opacity"] = info.fill_opacity;
        out["has_fill_opacity"] = info.has_fill_opacity != 0;
        out["clipping"] = info.clipping != 0;
        out["blend_mode"] = std::string(info.blend_mode, strnlen(info.blend_mode, 4));
        out["group_closed"] = info.group_closed != 0;
        out["has_mask"] = info.has_mask != 0;
        out["mask_bounds"] = Rect(info.mask_bounds);
        out["mask_default_color"] = info.mask_default_color;
        out["mask_enabled"] = info.mask_enabled != 0;
        out["group_id"] = info.group_id;
        // Decoded strictly as UTF-8, unlike file names, which go through FileNameText.
        out["name"] = py::str(name);
        return out;
    }

    // RGBA pixels of a layer (index >= 0) or of the merged image.
    py::array_t<std::uint8_t> Pixels(std::int32_t index, bool applyMask)
    {
        const SharedLock lock = Share();
        RECT rect;
        if (index >= 0) {
            zqpsd_layer_info info;
            Check(zqpsd_get_layer_info(Handle(), index, &info), "layer info");
            rect = info.bounds;
        } else {
            zqpsd_document_info info;
            Check(zqpsd_get_document_info(Handle(), &info), "document info");
            rect = RECT{0, 0, info.width, info.height};
        }
        const std::int64_t w = Width(rect);
        const std::int64_t h = Height(rect);
        // Made before the GIL is released, because creating an array needs it; the decode then
        // sees only the raw pointer. If the decode fails, the half-filled array is dropped with
        // this local variable.
        py::array_t<std::uint8_t> out = NewArray<std::uint8_t>({h, w, 4});
        std::uint8_t* pixels = out.mutable_data();
        // Rows are packed without padding: 100 pixels take 400 bytes, and 50 such rows make a size
        // of 20000.
        const auto stride = static_cast<std::size_t>(4 * w);
        const auto size = static_cast<std::size_t>(out.nbytes());
        const std::uint32_t flags = ZQPSD_PIXELS_RGBA | (applyMask ? 0u : ZQPSD_PIXELS_NO_MASK);
        std::int32_t status;
        {
            const zqpy::WithoutGil released;
            // Handle() cannot throw at this point: the information call above has already found
            // the document open, and Close() cannot get in while this thread holds the shared
            // lock.
            status = index >= 0 ? zqpsd_read_layer(Handle(), index, pixels, stride, size, flags)
                                : zqpsd_read_composite(Handle(), pixels, stride, size, flags);
        }
        Check(status, index >= 0 ? "cannot decode the layer" : "cannot decode the composite");
        return out;
    }

    // Native samples of a layer (index >= 0) or of the merged image:
    // (height, width, samples) of the document's sample type.
    py::array Native(std::int32_t index)
    {
        const SharedLock lock = Share();
        const zqpsd_format format = Format();
        RECT rect;
        std::int64_t samples;
        if (index >= 0) {
            zqpsd_layer_info info;
            Check(zqpsd_get_layer_info(Handle(), index, &info), "layer info");
            zqpsd_layer_details details{};
            details.struct_size = sizeof details;
            Check(zqpsd_get_layer_details(Handle(), index, &details), "layer details");
            rect = info.bounds;
            samples = details.native_samples;
        } else {
            zqpsd_document_info info;
            Check(zqpsd_get_document_info(Handle(), &info), "document info");
            rect = RECT{0, 0, info.width, info.height};
            // The merged image has one sample for each colour channel and one more for alpha: 3
            // colour channels with alpha give 4. A layer's count comes from its own details
            // instead.
            samples = format.color_channels + (format.composite_has_alpha != 0 ? 1 : 0);
        }
        // Samples() runs the function below without the GIL, so it may use only C++ values. For
        // 100 pixels of 4 samples at 2 bytes each the stride is 800 bytes.
        return Samples(
            format, {Height(rect), Width(rect), samples},
            [&](void* out, std::size_t size) {
                const auto stride =
                    static_cast<std::size_t>(Width(rect) * samples * format.bytes_per_sample);
                return index >= 0 ? zqpsd_read_layer_native(Handle(), index, out, stride, size)
                                  : zqpsd_read_composite_native(Handle(), out, stride, size);
            },
            index >= 0 ? "cannot decode the layer" : "cannot decode the composite");
    }

    // Plane `channel` of the merged image, (height, width) native samples.
    py::array Plane(std::int32_t channel)
    {
        const SharedLock lock = Share();
        const zqpsd_format format = Format();
        zqpsd_document_info info;
        Check(zqpsd_get_document_info(Handle(), &info), "document info");
        const std::int64_t w = info.width;
        // Planes are not interleaved, so the array has two dimensions and a row is the width times
        // the size of one sample. The -1 takes the place of a layer index and selects the merged
        // image.
        return Samples(
            format, {info.height, w},
            [&](void* out, std::size_t size) {
                return zqpsd_read_plane(Handle(), -1, channel, out,
                                        static_cast<std::size_t>(w * format.bytes_per_sample),
                                        size);
            },
            "cannot decode the channel");
    }

    std::string ChannelName(std::int32_t channel)
    {
        const SharedLock lock = Share();
        std::size_t size = 0;
        // This first call passes no buffer and only asks for the size, so "buffer too small" is
        // the expected answer and not a failure. The second call reads the name into size + 1
        // bytes, and resize() cuts off the terminator.
        const std::int32_t status = zqpsd_get_channel_name(Handle(), channel, nullptr, 0, &size);
        if (status != ZQPSD_OK && status != ZQPSD_ERR_BUFFER_TOO_SMALL) {
            Check(status, "channel name");
        }
        std::string name(size + 1, '\0');
        Check(zqpsd_get_channel_name(Handle(), channel, name.data(), name.size(), nullptr),
              "channel name");
        name.resize(size);
        return name;
    }

    py::array_t<std::uint8_t> Mask(std::int32_t index)
    {
        const SharedLock lock = Share();
        zqpsd_layer_info info;
        Check(zqpsd_get_layer_info(Handle(), index, &info), "layer info");
        // Checked before anything is allocated, so a layer without a mask gives an error and not
        // an empty array.
        if (info.has_mask == 0) Raise(ZQPSD_ERR_NO_MASK, "no mask");
        const std::int64_t w = Width(info.mask_bounds);
        const std::int64_t h = Height(info.mask_bounds);
        // The mask has its own bounds, which need not be the layer's, so callers place it by
        // mask_bounds. It has one byte per pixel, which makes the stride equal to the width.
        py::array_t<std::uint8_t> out = NewArray<std::uint8_t>({h, w});
        std::uint8_t* plane = out.mutable_data();
        std::int32_t status;
        {
            const zqpy::WithoutGil released;
            status = zqpsd_read_layer_mask(Handle(), index, plane, static_cast<std::size_t>(w),
                                           static_cast<std::size_t>(out.nbytes()));
        }
        Check(status, "cannot decode the mask");
        return out;
    }

private:
    using SharedLock = std::shared_lock<std::shared_mutex>;

    // The caller must hold the document's lock, as for Handle().
    zqpsd_format Format() const
    {
        zqpsd_format format{};
        format.struct_size = sizeof format;
        Check(zqpsd_get_format(Handle(), &format), "document format");
        return format;
    }

    // A new array of the document's samples (uint8, uint16 or float32),
    // filled by read(memory, size) without the GIL.
    template <typename Read>
    static py::array Samples(const zqpsd_format& format, std::vector<py::ssize_t> shape,
                             Read&& read, const char* what)
    {
        // Each branch assigns its typed array to this untyped one. That shares the array and
        // copies no samples, so memory stays valid after the branch ends.
        py::array out;
        void* memory = nullptr;
        // The sample size alone picks the type: 4 bytes are float32, 2 are uint16, and anything
        // else is uint8. The size passed to read() comes from the finished array and so agrees
        // with that choice.
        if (format.bytes_per_sample == 4) {
            auto array = NewArray<float>(shape);
            memory = array.mutable_data();
            out = array;
        } else if (format.bytes_per_sample == 2) {
            auto array = NewArray<std::uint16_t>(shape);
            memory = array.mutable_data();
            out = array;
        } else {
            auto array = NewArray<std::uint8_t>(shape);
            memory = array.mutable_data();
            out = array;
        }
        const auto size = static_cast<std::size_t>(out.nbytes());
        std::int32_t status;
        {
            const zqpy::WithoutGil released;
            status = read(memory, size);
        }
        Check(status, what);
        return out;
    }

    // The document's lock as one of its readers.
    SharedLock Share()
    {
        // Created unlocked, because LockWithoutGil does the locking: it tries once with the GIL
        // held and gives the GIL up only if it has to wait. The lock moves to the caller and is
        // held for as long as the caller keeps it.
        SharedLock lock(mutex_, std::defer_lock);
        zqpy::LockWithoutGil(lock);
        return lock;
    }

    // Call it with the lock held; otherwise Close() on another thread could free the handle after
    // the test.
    zqpsd_document* Handle() const
    {
        if (handle_ == nullptr) throw py::value_error("the document is closed");
        return handle_;
    }

    // Null before a successful open and after Close().
    zqpsd_document* handle_ = nullptr;
    std::unique_ptr<py::buffer_info> buffer_;
    py::object owner_;
    std::shared_mutex mutex_;
};

// A contiguous (h, w, 4) or (h, w, 3) uint8 image as RGBA bytes with its
// stride: an (h, w, 3) one gets an opaque alpha.
py::array_t<std::uint8_t> Rgba(const py::object& image, std::int64_t& width, std::int64_t& height)
{
    // Never a cast: 0.5 of a float image is no byte value.
    const py::array given = py::array::ensure(image);
    // A failed conversion leaves given empty, and the message then names the Python type of the
    // object. For an array it names the dtype, such as float64.
    if (!given || !given.dtype().is(py::dtype::of<std::uint8_t>())) {
        throw py::type_error("an image must be a uint8 array, not " +
                             (given ? std::string(py::str(given.dtype()))
                                    : std::string(py::str(py::type::of(image).attr("__name__")))));
    }
    // The type is already uint8 here, so this changes only the layout: a sliced or transposed
    // image is copied into contiguous rows, while one that is already contiguous is used as it is.
    auto array =
        py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>::ensure(given);
    if (!array || array.ndim() != 3 || (array.shape(2) != 4 && array.shape(2) != 3)) {
        throw py::value_error(
            "an image is an (height, width, 4) or (height, width, 3) uint8 array");
    }
    height = array.shape(0);
    width = array.shape(1);
    if (array.shape(2) == 4) return array;
    py::array_t<std::uint8_t> rgba({height, width, std::int64_t{4}});
    const std::uint8_t* from = array.data();
    std::uint8_t* to = rgba.mutable_data();
    // Pixel k moves from byte 3k to byte 4k: for k = 2, bytes 6 to 8 go to 8 to 10 and the alpha
    // lands at byte 11.
    for (std::int64_t k = 0; k < width * height; ++k) {
        std::memcpy(to + 4 * k, from + 3 * k, 3);
        to[4 * k + 3] = 255;
    }
    return rgba;
}

zqpsd_layer_desc Desc(const std::string& name, const std::string& blendMode, int opacity,
                      bool visible)
{
    zqpsd_layer_desc desc{};
    // Only the pointer is stored, so the caller's string must outlive the returned struct. In
    // AddLayer and BeginGroup it is a parameter and lives through the library call.
    desc.name = name.c_str();
    // Tested before the copy, which would otherwise write past the key. A shorter key leaves the
    // remaining bytes at the zero that desc{} gave them.
    if (blendMode.size() > 4) throw py::value_error("a blend mode key has at most 4 characters");
    std::memcpy(desc.blend_mode, blendMode.data(), blendMode.size());
    desc.opacity = opacity;
    desc.visible = visible ? 1 : 0;
    desc.pixel_flags = ZQPSD_PIXELS_RGBA;
    return desc;
}

// A document being written. It is finished only by Close(); a writer destroyed before that
// discards its work. Once closed, it refuses further calls with ValueError.
class Writer {
public:
    // path: the file name's bytes (os.fsencode), which need not be UTF-8.
    Writer(const py::bytes& name, std::int32_t width, std::int32_t height, bool atomic)
    {
        const std::string path = name;
        Check(zqpsd_writer_create(path.c_str(), width, height, atomic ? ZQPSD_WRITE_ATOMIC : 0u,
                                  &handle_),
              ("cannot write " + path).c_str());
    }
    ~Writer() { zqpsd_writer_discard(handle_); }

    void AddLayer(const std::string& name, std::int32_t left, std::int32_t top,
                  const py::object& image, const std::string& blendMode, int opacity, bool visible)
    {
        zqpsd_layer_desc desc = Desc(name, blendMode, opacity, visible);
        std::int64_t w = 0, h = 0;
        py::array_t<std::uint8_t> rgba;
        // With None as the image, w and h stay 0: the layer gets empty bounds at (left, top), a
        // null pixel pointer and a size of 0.
        if (!image.is_none()) rgba = Rgba(image, w, h);
        // The right and bottom edges are exclusive: left 10 and a width of 100 give right 110.
        desc.bounds = RECT{left, top, static_cast<std::int32_t>(left + w),
                           static_cast<std::int32_t>(top + h)};
        const void* pixels = image.is_none() ? nullptr : rgba.data();
        const auto size = image.is_none() ? 0 : static_cast<std::size_t>(rgba.nbytes());
        std::int32_t status;
        {
            const zqpy::WithoutGil released;
            // On a closed writer Handle() throws here, without the GIL. That works because
            // py::value_error carries only text until pybind11 turns it into a Python error, and
            // by then the destructor of released has taken the GIL back.
            status = zqpsd_writer_add_layer(Handle(), &desc, pixels,
                                            static_cast<std::size_t>(4 * w), size);
        }
        Check(status, ("cannot add layer " + name).c_str());
    }

    void BeginGroup(const std::string& name, const std::string& blendMode, int opacity,
                    bool visible)
    {
        const zqpsd_layer_desc desc = Desc(name, blendMode, opacity, visible);
        Check(zqpsd_writer_begin_group(Handle(), &desc), ("cannot add group " + name).c_str());
    }

    void EndGroup() { Check(zqpsd_writer_end_group(Handle()), "cannot end the group"); }

    void SetComposite(const py::object& image)
    {
        std::int64_t w = 0, h = 0;
        // None is no image here, unlike in AddLayer: Rgba refuses it with a TypeError.
        const py::array_t<std::uint8_t> rgba = Rgba(image, w, h);
        Check(
            zqpsd_writer_set_composite(Handle(), rgba.data(), static_cast<std::size_t>(4 * w),
                                       static_cast<std::size_t>(rgba.nbytes()), ZQPSD_PIXELS_RGBA),
            "cannot set the composite");
    }

    void Close()
    {
        zqpsd_writer* writer = Handle();
        // Cleared before the write, so that whatever its outcome the writer is handed over once: a
        // second Close() raises ValueError, and the destructor does not discard a writer that has
        // already been closed.
        handle_ = nullptr;
        std::int32_t status;
        {
            const zqpy::WithoutGil released;
            status = zqpsd_writer_close(writer);
        }
        Check(status, "cannot write the document");
    }

private:
    zqpsd_writer* Handle() const
    {
        if (handle_ == nullptr) throw py::value_error("the writer is closed");
        return handle_;
    }
    zqpsd_writer* handle_ = nullptr;
};

}  // namespace

namespace zqpy {

py::str FileNameText(const std::string& text)
{
    // A byte that is not valid UTF-8 becomes a lone surrogate, for example 0xE9 becomes U+DCE9,
    // and os.fsencode can turn it back where file names are UTF-8.
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    if (decoded == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

void RaiseError(const std::string& message, std::optional<std::int32_t> status,
                const std::string& reason)
{
    // Needs the GIL and a g_error already set by the module's initialisation. The instance is
    // built first so that status and reason can be attached to it.
    py::object error = py::handle(g_error)(FileNameText(message));
    error.attr("status") = status ? py::object(py::int_(*status)) : py::none();
    error.attr("reason") = FileNameText(reason);
    // error_already_set takes over the error that is pending in Python, so the instance has to be
    // set before the throw.
    PyErr_SetObject(g_error, error.ptr());
    throw py::error_already_set();
}

}  // namespace zqpy

PYBIND11_MODULE(_zqpsd, m)
{
    m.doc() = "The zqpsd library's document API; use the zqpsd package.";
    // pybind11 looks NumPy up on first use, in a function-local static
    // whose initialisation imports Python code: threads that met there for
    // the first time would deadlock, one holding the static's guard and
    // waiting for the GIL, the other holding the GIL and waiting for the
    // guard. Done here, under the import's own lock, it is done once.
    (void)py::dtype::of<std::uint8_t>();
    // Set before any function of the module can be called, since RaiseError depends on it. As a
    // subclass of RuntimeError it is also caught by handlers for that type.
    g_error = PyErr_NewException("zqpsd.Error", PyExc_RuntimeError, nullptr);
    m.attr("Error") = py::handle(g_error);
    zqpy::RegisterTool(m.def_submodule("tool", "The zqpsd command-line tool's own code."));
    m.attr("VERSION") = ZqPsd_GetVersion();

    // No constructor is bound, so Python gets a Document only from from_file or from_buffer, whose
    // unique_ptr passes ownership to the Python object.
    py::class_<Document>(m, "Document")
        .def_static("from_file", &Document::FromFile)
        .def_static("from_buffer", &Document::FromBuffer)
        .def("close", &Document::Close)
        .def("info", &Document::Info)
        .def("layer", &Document::Layer)
        .def("pixels", &Document::Pixels, py::arg("index"), py::arg("apply_mask") = true)
        .def("mask", &Document::Mask)
        .def("native", &Document::Native)
        .def("plane", &Document::Plane)
        .def("channel_name", &Document::ChannelName);

    // The constructor and the methods name no arguments and have no defaults, so callers pass
    // every value by position.
    py::class_<Writer>(m, "Writer")
        .def(py::init<const py::bytes&, std::int32_t, std::int32_t, bool>())
        .def("add_layer", &Writer::AddLayer)
        .def("begin_group", &Writer::BeginGroup)
        .def("end_group", &Writer::EndGroup)
        .def("set_composite", &Writer::SetComposite)
        .def("close", &Writer::Close);
}
