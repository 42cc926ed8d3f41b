/*
 * Assembles a PSD file in memory, section by section, in the order the format stores them. A part
 * whose length comes before it is first built in a buffer of its own, so its size is known when
 * the length is written. The block helpers return bytes that a caller places in the Document or
 * Layer fields, and Build copies those fields unchecked. Overrides change just the stored count or
 * length, not the data that follows, which is how a file comes to contradict itself.
 */
#include "support/psd_builder.h"

namespace zqtest {

void PutRect(Bytes& out, Rect rect)
{
    PutU32(out, static_cast<std::uint32_t>(rect.top));
    PutU32(out, static_cast<std::uint32_t>(rect.left));
    PutU32(out, static_cast<std::uint32_t>(rect.bottom));
    PutU32(out, static_cast<std::uint32_t>(rect.right));
}

// Writes exactly size bytes, cutting longer text and padding shorter text with zeros, so
// fixed-width fields keep their place: "abc" in four bytes becomes a, b, c, 0.
static void AppendText(Bytes& out, const std::string& text, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
}

// A repeat is stored as 257 - run and the value, a literal as length - 1 and its bytes. Samples 7
// 7 7 1 2 become 254 7, then 1 1 2. Both kinds stop at 128 samples, so the header byte 128 does
// not occur.
Bytes PackBits(const std::uint8_t* row, std::size_t count)
{
    // Greedy: repeats of 2 or more become repeat runs, the rest literals.
    Bytes out;
    std::size_t i = 0;
    while (i < count) {
        std::size_t run = 1;
        while (i + run < count && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        std::size_t start = i;
        std::size_t length = 0;
        // Stops before a sample that equals its successor, leaving the pair to the next repeat
        // run. The first pass always succeeds, because run was 1, so length is at least 1 and
        // length - 1 cannot wrap.
        while (i < count && length < 128 && !(i + 1 < count && row[i + 1] == row[i])) {
            ++i;
            ++length;
        }
        out.push_back(static_cast<std::uint8_t>(length - 1));
        out.insert(out.end(), row + start, row + start + length);
    }
    return out;
}

Bytes EncodeRlePlane(const Bytes& samples, std::int64_t width, std::int64_t height)
{
    Bytes counts;
    Bytes rows;
    for (std::int64_t y = 0; y < height; ++y) {
        // Each row is packed alone, so no run crosses into the next row. samples must hold width *
        // height bytes.
        Bytes row = PackBits(samples.data() + y * width, static_cast<std::size_t>(width));
        PutU16(counts, static_cast<std::uint32_t>(row.size()));
        Append(rows, row);
    }
    Append(counts, rows);
    return counts;
}

Bytes ResourceBlock(std::uint16_t id, const Bytes& data, const std::string& name)
{
    Bytes out;
    AppendText(out, "8BIM", 4);
    PutU16(out, id);
    out.push_back(static_cast<std::uint8_t>(name.size()));
    AppendText(out, name, name.size());
    // The length byte and name together take an even number of bytes; an empty name becomes two
    // zeros.
    if ((1 + name.size()) % 2 != 0) out.push_back(0);
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    Append(out, data);
    // The padding byte is not part of the stored length: three bytes of data record 3 but take up
    // 4.
    if (data.size() % 2 != 0) out.push_back(0);
    return out;
}

Bytes LayerGroupsResource(const std::vector<std::uint16_t>& groups)
{
    Bytes data;
    for (std::uint16_t g : groups) PutU16(data, g);
    return ResourceBlock(1026, data);
}

Bytes InfoBlock(const std::string& key, const Bytes& data, const std::string& signature)
{
    Bytes out;
    AppendText(out, signature, 4);
    AppendText(out, key, 4);
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    Append(out, data);
    return out;
}

Bytes UnicodeNameBlock(const std::u16string& name)
{
    Bytes data;
    // Counts UTF-16 units, not bytes or characters; a surrogate pair counts as two.
    PutU32(data, static_cast<std::uint32_t>(name.size()));
    for (char16_t unit : name) PutU16(data, unit);
    return InfoBlock("luni", data);
}

Bytes MaskData(Rect rect, std::uint8_t defaultColor, std::uint8_t flags, std::size_t length)
{
    Bytes out;
    PutRect(out, rect);
    out.push_back(defaultColor);
    out.push_back(flags);
    // The fields above take 18 bytes, so the default length of 20 adds two zeros. A length below
    // 18 cuts them short.
    out.resize(length, 0);
    return out;
}

static Bytes ChannelData(const Channel& channel, const Rect& plane)
{
    Bytes out;
    PutU16(out, channel.compression);
    // Encoded bytes take precedence over samples, whatever the compression code says.
    if (channel.encoded) {
        Append(out, *channel.encoded);
    } else if (channel.compression == 1) {
        Append(out,
               EncodeRlePlane(channel.samples, ZqPsd_RectWidth(&plane), ZqPsd_RectHeight(&plane)));
    } else {
        Append(out, channel.samples);
    }
    return out;
}

// Finds the rectangle that sizes a channel's plane. Mask channels take theirs from the raw mask
// data: -3 uses the second rectangle at byte 20 when there are at least 36 bytes, otherwise the
// first. Data too short to hold a rectangle gives an empty one.
static Rect PlaneRect(const Layer& layer, std::int16_t id)
{
    if (id >= -1) return layer.bounds;
    const Bytes& m = layer.maskData;
    const std::size_t at = id == -3 && m.size() >= 36 ? 20 : 0;
    if (m.size() < at + 16) return Rect{};
    auto i32 = [&](std::size_t o) {
        return static_cast<std::int32_t>((std::uint32_t{m[o]} << 24) |
                                         (std::uint32_t{m[o + 1]} << 16) |
                                         (std::uint32_t{m[o + 2]} << 8) | m[o + 3]);
    };
    // The file order is top, left, bottom, right, while Rect starts with left, hence the swapped
    // offsets.
    return Rect{i32(at + 4), i32(at), i32(at + 12), i32(at + 8)};
}

Bytes Build(const Document& doc)
{
    Bytes out;
    AppendText(out, doc.signature, 4);
    PutU16(out, doc.version);
    out.resize(out.size() + 6, 0);
    PutU16(out, doc.channels);
    PutU32(out, doc.height);
    PutU32(out, doc.width);
    PutU16(out, doc.depth);
    PutU16(out, doc.mode);

    PutU32(out, static_cast<std::uint32_t>(doc.colorModeData.size()));
    Append(out, doc.colorModeData);
    PutU32(out, static_cast<std::uint32_t>(doc.resources.size()));
    Append(out, doc.resources);

    // Setting layerCount, even to 0, forces a full section. Without it and without layers, just a
    // zero length is written and globalMaskInfo is dropped.
    if (doc.layers.empty() && !doc.layerCount) {
        PutU32(out, 0);
    } else {
        Bytes info;
        std::int16_t count = doc.layerCount.value_or(static_cast<std::int16_t>(doc.layers.size()));
        if (doc.negativeLayerCount) count = static_cast<std::int16_t>(-count);
        PutU16(info, static_cast<std::uint16_t>(count));
        // Channel data is held back because the format puts all layer records first, then the data
        // of all channels in the same order.
        std::vector<Bytes> channelData;
        for (const Layer& layer : doc.layers) {
            PutRect(info, layer.bounds);
            PutU16(info, static_cast<std::uint16_t>(layer.channelCount.value_or(
                             static_cast<std::int16_t>(layer.channels.size()))));
            for (const Channel& channel : layer.channels) {
                Bytes data = ChannelData(channel, PlaneRect(layer, channel.id));
                PutU16(info, static_cast<std::uint16_t>(channel.id));
                // The length includes the two bytes of the compression code, which ChannelData
                // puts at the front of data.
                PutU32(info,
                       channel.storedLength.value_or(static_cast<std::uint32_t>(data.size())));
                channelData.push_back(std::move(data));
            }
            AppendText(info, layer.blendSignature, 4);
            AppendText(info, layer.blendKey, 4);
            info.push_back(layer.opacity);
            info.push_back(layer.clipping);
            info.push_back(layer.flags);
            info.push_back(0);
            Bytes extra;
            PutU32(extra, static_cast<std::uint32_t>(layer.maskData.size()));
            Append(extra, layer.maskData);
            PutU32(extra, static_cast<std::uint32_t>(layer.blendingRanges.size()));
            Append(extra, layer.blendingRanges);
            extra.push_back(static_cast<std::uint8_t>(layer.name.size()));
            AppendText(extra, layer.name, layer.name.size());
            // Length byte, name and padding together fill a multiple of four: a 10-character name
            // gives 12, so one zero is added.
            const std::size_t namePadded = ((layer.name.size() + 4) / 4) * 4;
            extra.resize(extra.size() + namePadded - 1 - layer.name.size(), 0);
            Append(extra, layer.extra);
            PutU32(info, static_cast<std::uint32_t>(extra.size()));
            Append(info, extra);
        }
        for (const Bytes& data : channelData) Append(info, data);
        Bytes section;
        // The inner length covers the layer info alone; the outer one also counts this length
        // field and the global mask info.
        PutU32(section, static_cast<std::uint32_t>(info.size()));
        Append(section, info);
        Append(section, doc.globalMaskInfo);
        PutU32(out, static_cast<std::uint32_t>(section.size()));
        Append(out, section);
    }

    PutU16(out, doc.compositeCompression);
    if (doc.compositeEncoded) {
        Append(out, *doc.compositeEncoded);
        return out;
    }
    const std::size_t planeSize = std::size_t{doc.width} * doc.height;
    std::vector<Bytes> planes = doc.compositePlanes;
    for (std::size_t i = planes.size(); i < doc.channels; ++i) {
        // With one plane given and three channels, planes 1 and 2 are filled with 0x81 and 0x82.
        planes.emplace_back(planeSize, static_cast<std::uint8_t>(0x80 + i));
    }
    if (doc.compositeCompression == 1) {
        Bytes counts;
        Bytes rows;
        for (const Bytes& plane : planes) {
            Bytes encoded = EncodeRlePlane(plane, doc.width, doc.height);
            // The composite stores the row counts of all planes before any row data, so each
            // encoded plane is split after its 2 * height bytes of counts.
            counts.insert(counts.end(), encoded.begin(), encoded.begin() + 2 * doc.height);
            rows.insert(rows.end(), encoded.begin() + 2 * doc.height, encoded.end());
        }
        Append(out, counts);
        Append(out, rows);
    } else {
        for (const Bytes& plane : planes) Append(out, plane);
    }
    return out;
}

}  // namespace zqtest
