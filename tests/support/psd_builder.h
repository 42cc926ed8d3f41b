// Builds PSD files byte by byte for the tests: every field can be set, and
// any part can be replaced by raw bytes to make a malformed file.
#pragma once

#include "support/bytes.h"
#include "zqpsd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zqtest {

// Left, top, right, bottom as the library's rectangles; the file stores them
// top, left, bottom, right.
using Rect = RECT;

struct Channel {
    std::int16_t id = 0;
    // 0 raw, 1 RLE (encoded here from samples); any other value is stored
    // as given, with `encoded` as its data.
    std::uint16_t compression = 0;
    Bytes samples;                              // width x height of the plane, row after row
    std::optional<Bytes> encoded;               // the bytes after the compression code
    std::optional<std::uint32_t> storedLength;  // overrides the record's length
};

struct Layer {
    Rect bounds{};
    std::vector<Channel> channels;
    std::optional<std::int16_t> channelCount;  // overrides channels.size()
    std::string blendSignature = "8BIM";
    std::string blendKey = "norm";
    std::uint8_t opacity = 255;
    std::uint8_t clipping = 0;
    std::uint8_t flags = 0;
    Bytes maskData;
    Bytes blendingRanges;
    std::string name;
    Bytes extra;  // additional layer information blocks, after the name
};

struct Document {
    std::string signature = "8BPS";
    std::uint16_t version = 1;
    std::uint16_t channels = 3;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint16_t depth = 8;
    std::uint16_t mode = 3;
    Bytes colorModeData;
    Bytes resources;  // the blocks of the image resources section
    std::vector<Layer> layers;
    bool negativeLayerCount = false;
    std::optional<std::int16_t> layerCount;  // overrides layers.size()
    Bytes globalMaskInfo;
    // The composite: one plane per header channel, width x height each;
    // missing planes are filled with 0x80 + index.
    std::uint16_t compositeCompression = 0;
    std::vector<Bytes> compositePlanes;
    std::optional<Bytes> compositeEncoded;  // the bytes after the code
};

Bytes Build(const Document& doc);

// PackBits, as an independent check on the library's decoder.
Bytes PackBits(const std::uint8_t* row, std::size_t count);
// Row counts then rows, for a plane of the given size.
Bytes EncodeRlePlane(const Bytes& samples, std::int64_t width, std::int64_t height);

Bytes ResourceBlock(std::uint16_t id, const Bytes& data, const std::string& name = "");
Bytes LayerGroupsResource(const std::vector<std::uint16_t>& groups);
Bytes InfoBlock(const std::string& key, const Bytes& data, const std::string& signature = "8BIM");
Bytes UnicodeNameBlock(const std::u16string& name);
// Layer mask data: rectangle, default colour, flags, padded to `length`.
Bytes MaskData(Rect rect, std::uint8_t defaultColor, std::uint8_t flags, std::size_t length = 20);

void PutRect(Bytes& out, Rect rect);  // top, left, bottom, right

}  // namespace zqtest
