/*
 * Turns a refusal status into a short reason by reading the file again. ExplainRefusal opens a
 * FileView and first judges the file as a whole: unreadable, not regular, empty, wrong signature
 * or too big. Only then does ExplainHeader let the status choose which header field to report or,
 * for the compression status, walk the layer records to name a channel. CompositeCompression
 * follows the section lengths without needing a status. Offsets are kept in 64 bits and a read
 * past the end gives an empty optional, which ends the search.
 */
#include "psd_probe.h"

#include "file_io.h"
#include "zqpsd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace zqtool {

namespace {

// A read-only view of a whole file, and big-endian reads that fail, rather
// than read past its end.
class FileView {
public:
    explicit FileView(const std::string& path)
    {
        // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
        fd_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!fd_.Valid()) {
            error_ = errno;
            return;
        }
        struct stat st {};
        if (::fstat(fd_.Get(), &st) != 0) {
            error_ = errno;
            return;
        }
        // A directory opens read-only without an error, so one is set by hand. regular_ is still
        // false here, which lets ExplainRefusal tell these early errors from a failed mmap.
        if (S_ISDIR(st.st_mode)) {
            error_ = EISDIR;
            return;
        }
        // A FIFO or a device is not read: the library maps files.
        regular_ = S_ISREG(st.st_mode);
        size_ = regular_ ? static_cast<std::uint64_t>(st.st_size) : 0;
        // mmap refuses a length of zero, so an empty file ends here with neither an error nor a
        // mapping.
        if (size_ == 0) return;
        void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_.Get(), 0);
        if (data == MAP_FAILED) {
            error_ = errno;
            return;
        }
        data_ = static_cast<const std::uint8_t*>(data);
    }
    ~FileView()
    {
        if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    int Error() const { return error_; }
    bool Regular() const { return regular_; }
    std::uint64_t Size() const { return size_; }
    bool Mapped() const { return data_ != nullptr; }

    // Subtracts instead of adding because offset + count could wrap. With 26 bytes, offset 24 and
    // count 2 pass, while offset 25 leaves only 1 byte and fails.
    bool Has(std::uint64_t offset, std::uint64_t count) const
    {
        return offset <= size_ && count <= size_ - offset;
    }
    // Big-endian unsigned number of `bytes` bytes at `offset`, or nothing.
    std::optional<std::uint32_t> Number(std::uint64_t offset, int bytes) const
    {
        if (!Has(offset, static_cast<std::uint64_t>(bytes))) return std::nullopt;
        std::uint32_t value = 0;
        // The result holds four bytes at most; 00 00 01 02 becomes 258.
        for (int i = 0; i < bytes; ++i) value = (value << 8) | data_[offset + i];
        return value;
    }
    bool Matches(std::uint64_t offset, const char* text, std::uint64_t count) const
    {
        if (!Has(offset, count)) return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (data_[offset + i] != static_cast<std::uint8_t>(text[i])) return false;
        }
        return true;
    }

private:
    UniqueFd fd_;
    int error_ = 0;
    bool regular_ = false;
    std::uint64_t size_ = 0;
    const std::uint8_t* data_ = nullptr;
};

struct Header {
    std::uint32_t version, channels, height, width, depth, mode;
};

std::optional<Header> ReadHeader(const FileView& file)
{
    // One check covers the fixed 26-byte header, so none of the dereferences below can meet an
    // empty optional. Height is stored ahead of width.
    if (!file.Has(0, 26)) return std::nullopt;
    return Header{*file.Number(4, 2),  *file.Number(12, 2), *file.Number(14, 4),
                  *file.Number(18, 4), *file.Number(22, 2), *file.Number(24, 2)};
}

std::string ModeName(std::uint32_t mode)
{
    // Codes without a name still reach the user, since ExplainHeader prints the number as well: 5
    // gives "unknown (5)".
    switch (mode) {
        case 0: return "Bitmap";
        case 1: return "Grayscale";
        case 2: return "Indexed";
        case 3: return "RGB";
        case 4: return "CMYK";
        case 7: return "Multichannel";
        case 8: return "Duotone";
        case 9: return "Lab";
        default: return "unknown";
    }
}

// The offset of the layer and mask information's length field.
std::optional<std::uint64_t> LayerMaskOffset(const FileView& file)
{
    // Colour mode data and image resources follow the header, each a 4-byte length and that many
    // bytes. Lengths 0 and 100 lead to 26 + 4 = 30, then to 30 + 104 = 134.
    std::uint64_t offset = 26;
    for (int section = 0; section < 2; ++section) {
        const auto length = file.Number(offset, 4);
        if (!length) return std::nullopt;
        offset += 4 + std::uint64_t{*length};
    }
    return offset;
}

struct ChannelCompression {
    std::int32_t layer;
    std::int32_t channel;
    std::uint16_t code;
};

// Walks the layer records by their extra-data lengths, calling
// channel(layer, id, length) for each channel entry; returns the offset where
// the records end.
template <typename OnChannel>
std::optional<std::uint64_t> WalkLayerRecords(const FileView& file, std::uint64_t p,
                                              std::int32_t layerCount, OnChannel channel)
{
    for (std::int32_t layer = 0; layer < layerCount; ++layer) {
        // A record starts with a 16-byte rectangle and the channel count, then has 6 bytes per
        // channel: a signed id and a data length.
        const auto channels = file.Number(p + 16, 2);
        if (!channels) return std::nullopt;
        const auto channelCount = static_cast<std::int16_t>(*channels);
        p += 18;
        for (std::int32_t c = 0; c < channelCount; ++c, p += 6) {
            const auto id = file.Number(p, 2);
            const auto length = file.Number(p + 2, 4);
            if (!id || !length || !channel(layer, static_cast<std::int16_t>(*id), *length)) {
                return std::nullopt;
            }
        }
        // p is now past the channel entries, and 12 bytes of blend settings precede the extra-data
        // length. With 4 channels and 40 extra bytes a record takes 18 + 24 + 16 + 40 = 98 bytes.
        const auto extra = file.Number(p + 12, 4);
        if (!extra) return std::nullopt;
        p += 16 + std::uint64_t{*extra};
    }
    return p;
}

// The first layer channel stored neither raw nor RLE.
std::optional<ChannelCompression> FindUnreadableChannel(const FileView& file)
{
    const auto layerMask = LayerMaskOffset(file);
    if (!layerMask) return std::nullopt;
    const auto count = file.Number(*layerMask + 8, 2);
    if (!count) return std::nullopt;
    const auto layers = static_cast<std::int32_t>(static_cast<std::int16_t>(*count));
    // PSD allows a negative count as a flag about the merged image's transparency; its magnitude
    // is still the number of layers. Widening to 32 bits first lets -32768 be negated.
    const std::int32_t layerCount = layers < 0 ? -layers : layers;
    const std::uint64_t records = *layerMask + 10;

    // Channel data begins where the last record ends and keeps the order of the entries. This pass
    // only finds that place; the second moves through entries and data together.
    auto data = WalkLayerRecords(file, records, layerCount,
                                 [](std::int32_t, std::int32_t, std::uint32_t) { return true; });
    std::optional<ChannelCompression> found;
    WalkLayerRecords(
        file, records, layerCount, [&](std::int32_t layer, std::int32_t id, std::uint32_t length) {
            // A channel's length includes its 2-byte code, so adding it lands on the next
            // channel's code. If the first pass failed, data is empty and the walk stops at once.
            const auto code = data ? file.Number(*data, 2) : std::nullopt;
            if (!code) return false;
            // Returning false stops at the first match. The walk's own result is ignored because
            // found carries the answer.
            if (*code > 1) {
                found = ChannelCompression{layer, id, static_cast<std::uint16_t>(*code)};
                return false;
            }
            *data += length;
            return true;
        });
    return found;
}

std::string ChannelName(std::int32_t id)
{
    switch (id) {
        case 0: return "red";
        case 1: return "green";
        case 2: return "blue";
        case -1: return "transparency";
        case -2: return "user mask";
        default: return std::to_string(id);
    }
}

std::string ExplainHeader(const FileView& file, std::int32_t status)
{
    const auto header = ReadHeader(file);
    if (!header) return "";
    switch (status) {
        case ZQPSD_ERR_NOT_PSD:
            if (header->version == 2) {
                return "a large document (PSB, version 2); only PSD version 1 is read";
            }
            if (header->version != 1) {
                return "PSD version " + std::to_string(header->version) +
                       "; only version 1 is read";
            }
            // The signature was checked by ExplainRefusal and the version just above, which leaves
            // the channel count to report.
            return std::to_string(header->channels) + " channels; at most " +
                   std::to_string(ZQPSD_MAX_CHANNELS) + " are read";
        case ZQPSD_ERR_TOO_LARGE:
            return "the document is " + std::to_string(header->width) + " x " +
                   std::to_string(header->height) + " pixels; the largest side read is " +
                   std::to_string(ZQPSD_READER_MAX_SIDE);
        case ZQPSD_ERR_NOT_RGB:
            return "the colour mode is " + ModeName(header->mode) + " (" +
                   std::to_string(header->mode) + "); only RGB is read";
        case ZQPSD_ERR_NOT_8BIT:
            return "the depth is " + std::to_string(header->depth) +
                   (header->depth == 1 ? " bit" : " bits") + " per channel; only 8 is read";
        case ZQPSD_ERR_COMPRESSION_OR_SIZE: {
            const auto found = FindUnreadableChannel(file);
            // The walk ran out of file or met only codes 0 and 1, so no channel can be named.
            if (!found) return "a layer channel is compressed other than raw or RLE";
            return "layer " + std::to_string(found->layer) + ", " + ChannelName(found->channel) +
                   " channel: " + CompressionName(found->code) +
                   " compression; only raw and RLE channels are read";
        }
        default: return "";
    }
}

}  // namespace

std::string CompressionName(std::uint16_t code)
{
    switch (code) {
        case 0: return "raw";
        case 1: return "RLE";
        case 2: return "ZIP";
        case 3: return "ZIP with prediction";
        default: return "compression code " + std::to_string(code);
    }
}

std::string ExplainRefusal(const std::string& path, std::int32_t status)
{
    const FileView file(path);
    // An error on a regular file comes from mmap and is reported further down, once the empty file
    // has been ruled out.
    if (file.Error() != 0 && !file.Regular()) return ErrorText(file.Error());
    // Must precede the size test: FileView gives anything but a regular file size 0, which would
    // read as "empty file".
    if (!file.Regular()) return "not a regular file";
    if (file.Size() == 0) return "empty file";
    if (!file.Mapped()) return ErrorText(file.Error());
    if (!file.Matches(0, "8BPS", 4)) return "not a PSD file";
    // From 4294967296 bytes up the size is given as the reason, whatever the status says.
    if (file.Size() >= (std::uint64_t{1} << 32)) return "the file is 4 GiB or larger";
    return ExplainHeader(file, status);
}

std::optional<std::uint16_t> CompositeCompression(const std::string& path)
{
    const FileView file(path);
    const auto layerMask = LayerMaskOffset(file);
    if (!layerMask) return std::nullopt;
    const auto length = file.Number(*layerMask, 4);
    if (!length) return std::nullopt;
    // The image data follows the layer and mask section. With its length field at 134 and a length
    // of 1000, the code is at 134 + 4 + 1000 = 1138.
    const auto code = file.Number(*layerMask + 4 + std::uint64_t{*length}, 2);
    if (!code) return std::nullopt;
    return static_cast<std::uint16_t>(*code);
}

}  // namespace zqtool
