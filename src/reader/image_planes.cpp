/*
 * Turns the stored planes of a layer or of the merged image into rows of interleaved native
 * samples, or into 8-bit RGBA or BGRA. A decode goes through fixed steps: FindAll locates the
 * planes, Choose copies the spots wanted for the slots and the mask, Prepare takes the memory and
 * inflates ZIP streams, and only then can rows be pulled. Each output row takes the next row of
 * every chosen plane, which MakeNativeRow joins into pixels. CZqImageRows keeps that state between
 * reads and adds colour conversion, mask and unmatte, while DecodePlaneSamples runs the same steps
 * for a single plane.
 */
#include "reader/image_planes.h"

#include "codec/bit_rows.h"
#include "codec/inflate.h"
#include "codec/prediction.h"
#include "codec/sample_order.h"
#include "compose/matte.h"
#include "reader/document_reader.h"
#include "reader/image_decode.h"
#include "reader/interleave.h"
#include "reader/plane_rows.h"
#include "reader/plane_walk.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace zq::reader {

namespace {

// Where one plane lies and how it is stored.
struct PlaneSpot {
    bool present = false;
    std::uint16_t compression = psd::kCompressionRaw;
    // Width counts stored bytes, not pixels, and height counts rows.
    PlaneExtent bytes{0, 0};  // rows as stored
    // Raw: the samples. RLE: the row counts and the first row.
    std::int64_t counts = 0;
    std::int64_t rows = 0;
    // ZIP: the stream, and which inflated buffer holds the plane (the
    // merged image's one stream holds every plane, one after another).
    std::int64_t zip = 0;
    std::int64_t zipSize = 0;
    // An index into the decode's inflated buffers. It is 0 for the merged image, and Choose
    // assigns it for a layer's plane.
    std::size_t buffer = 0;
    std::int64_t bufferOffset = 0;
};

bool IsZip(std::uint16_t compression)
{
    return compression == psd::kCompressionZip || compression == psd::kCompressionZipPredicted;
}

// A ZIP stream to inflate: into which buffer, of how many rows.
struct ZipJob {
    // Offset in the file of the stream's first byte, just past the two-byte compression code.
    std::int64_t at = 0;
    std::int64_t size = 0;
    std::uint16_t compression = 0;
    PlaneExtent bytes{0, 0};  // all its rows
    // Prediction works on samples rather than bytes, so the row length is kept in samples too.
    std::int64_t samplesPerRow = 0;
};

// Samples in a stored row of rowBytes bytes. A 16-bit row of 200 bytes holds 200 / (16 / 8) = 100;
// a 1-bit row of 3 bytes gives 24, padding bits included. Any depth other than 1 must be at least
// 8, or the division is by zero.
std::int64_t SamplesOf(const PlaneForm& form, std::int64_t rowBytes)
{
    return form.depth == psd::kDepth1 ? rowBytes * 8 : rowBytes / (form.depth / 8);
}

// The spots of a layer's planes, found by the plane walker. Runs under the
// guard; `found` is sized to the layer's channels.
void FindLayerPlanes(const CZqByteCursor& file, const model::Layer& layer, const PlaneForm& form,
                     std::vector<PlaneSpot>& found)
{
    WalkLayerPlanes(
        file, layer, layer.channels.size(),
        [&](const PlaneAt& at) {
            // The index is the plane's place in layer.channels, so found_ stays parallel to the
            // channels. A channel for which this is not called keeps present false and later reads
            // as a slot without a plane.
            PlaneSpot& spot = found[at.index];
            spot.present = true;
            spot.compression = at.compression;
            spot.bytes = at.bytes;
            spot.counts = at.cursor.rowCounts;
            spot.rows = at.cursor.rows;
            spot.zip = at.start + 2;
            // The stored length includes the two bytes of the compression code: 50 stored bytes
            // hold a stream of 48. The cast to a signed type comes before the subtraction, so a
            // length of 0 or 1 turns negative and is caught below instead of wrapping.
            spot.zipSize = static_cast<std::int64_t>(at.storedLength) - 2;
            if (IsZip(at.compression) && spot.zipSize < 0) {
                ZQ_FAIL(ZQPSD_ERR_OUT_OF_BOUNDS, "channel %d: a ZIP plane without data", at.id);
            }
        },
        form);
}

// The spots of the merged image's planes: one compression code for all;
// raw planes one after another; RLE row counts of every plane, then the
// rows of every plane; ZIP one stream of every plane.
void FindMergedPlanes(const CZqByteCursor& file, const model::Document& doc, const PlaneForm& form,
                      std::vector<PlaneSpot>& found, std::vector<ZipJob>& zips)
{
    const model::Header& h = doc.header;
    const std::int64_t start = doc.merged.stored.Offset();
    CZqByteCursor code(file);
    code.Seek(start);
    const std::uint16_t compression = code.U16();
    if (compression > psd::kCompressionZipPredicted) {
        ZQ_FAIL(ZQPSD_ERR_COMPRESSION_OR_SIZE, "the merged image's compression %u is unknown",
                compression);
    }
    const PlaneExtent bytes{form.RowBytes(h.width), h.height};
    const std::int64_t planes = h.channels;
    const std::int64_t data = start + 2;
    // The first byte after the row counts of all planes: 3 planes of 10 rows with two-byte counts
    // put it at data + 60. The loop below moves it on past each plane's rows.
    std::int64_t rows = data + planes * form.countBytes * bytes.height;
    // A file too short for even the smallest encoding of its planes is turned away before any
    // count is read. The second term adds the extra bytes that each row's count takes when counts
    // are four bytes wide.
    if (compression == psd::kCompressionRle &&
        code.Remaining() <
            planes * (MinEncodedSize(compression, bytes) + (form.countBytes - 2) * bytes.height)) {
        code.Seek(rows);
        code.Fail();
    }
    // Raw planes have an exact size: 3 planes of 100 bytes by 50 rows need 15000 bytes after the
    // code. ZIP data is not measured here, since Prepare checks it against the inflated size.
    if (compression == psd::kCompressionRaw &&
        code.Remaining() < planes * bytes.width * bytes.height) {
        code.Seek(data + planes * bytes.width * bytes.height);
        code.Fail();
    }
    for (std::int64_t k = 0; k < planes; ++k) {
        PlaneSpot& spot = found[static_cast<std::size_t>(k)];
        spot.present = true;
        spot.compression = compression;
        spot.bytes = bytes;
        if (compression == psd::kCompressionRaw) {
            spot.counts = data + k * bytes.width * bytes.height;
        } else if (compression == psd::kCompressionRle) {
            // Counts sit at a fixed step per plane, but where a plane's rows begin is known only
            // by adding up every count before it. With 2 planes of 2 rows and two-byte counts the
            // rows begin at data + 8; if the first plane's counts are 10 and 12, the second
            // plane's rows begin at data + 30.
            spot.counts = data + k * form.countBytes * bytes.height;
            spot.rows = rows;
            CZqByteCursor counts(file);
            counts.Seek(spot.counts);
            for (std::int64_t y = 0; y < bytes.height; ++y) {
                // Counts are read as signed, so a two-byte count above 32767 comes out negative
                // and is refused. This also keeps the running offset from ever moving backwards.
                const std::int64_t count = form.countBytes == 4 ? counts.I32() : counts.I16();
                if (count < 0)
                    ZQ_FAIL(ZQPSD_ERR_BAD_RLE,
                            "run-length data does not fit its rows (a negative row count)");
                rows += count;
            }
        } else {
            spot.buffer = 0;
            spot.bufferOffset = k * bytes.width * bytes.height;
        }
    }
    if (IsZip(compression)) {
        // Where the stream ends is not known yet, so the job gets the whole rest of the file. It
        // is treated as one tall plane, 3 planes of 50 rows becoming 150 rows, so that one inflate
        // and one prediction pass cover them all. As the first job it has index 0, which the spots
        // above rely on.
        zips.push_back(ZipJob{data, file.Size() - data, compression,
                              PlaneExtent{bytes.width, bytes.height * planes},
                              SamplesOf(form, bytes.width)});
    }
}

// A row of width samples of the largest value of the layout's depth: what a
// slot without a plane reads.
void FillLargest(const NativeLayout& layout, std::uint8_t* row, std::int64_t width)
{
    const auto count = static_cast<std::size_t>(width);
    if (layout.depth == psd::kDepth32) {
        const float one = 1.0f;
        // The floats are copied bytewise because row is a plain byte pointer with no alignment
        // promised. They are in host order already, so MakeNativeRow must not swap them.
        for (std::size_t x = 0; x < count; ++x) std::memcpy(row + 4 * x, &one, 4);
    } else if (layout.depth == psd::kDepth1) {
        std::memset(row, 0, count);  // white
    } else {
        // All bits set gives 255 for one byte and 65535 for two, in either byte order, so this row
        // needs no conversion later.
        std::memset(row, 0xFF, count * layout.bytesPerSample);
    }
}

// Bytes of kSamples planes' rows into pixels of kSamples bytes.
template <std::size_t kSamples>
void InterleaveBytes(const std::uint8_t* const* rows, std::uint8_t* __restrict out,
                     std::int64_t width)
{
    const auto count = static_cast<std::size_t>(width);
    for (std::size_t s = 0; s < kSamples; ++s) {
        // The qualifiers promise that out overlaps none of the plane rows. The plane rows may be
        // the same row, as when several slots share the row of largest values, because they are
        // only read.
        const std::uint8_t* __restrict from = rows[s];
        for (std::size_t x = 0; x < count; ++x) out[x * kSamples + s] = from[x];
    }
}

// Sample slot of each of width pixels of `samples` samples of Sample from
// one plane's row.
template <typename Sample>
void Scatter(const std::uint8_t* from, std::uint8_t* to, std::int64_t width, std::size_t samples,
             std::size_t slot)
{
    const auto count = static_cast<std::size_t>(width);
    for (std::size_t x = 0; x < count; ++x) {
        // Offsets are counted in samples and then scaled to bytes: pixel 3, slot 2 of 4 two-byte
        // samples lands at (3 * 4 + 2) * 2 = 28. Copying through memcpy avoids any need for
        // aligned pointers.
        std::memcpy(to + (x * samples + slot) * sizeof(Sample), from + x * sizeof(Sample),
                    sizeof(Sample));
    }
}

// Turns one row of each slot's stored samples (null: none, the largest
// value, as largest holds it) into a row of native pixels.
void MakeNativeRow(const NativeLayout& layout, const std::uint8_t* const* rows, std::int64_t width,
                   std::uint8_t* out, std::uint8_t* scratch, const std::uint8_t* largest)
{
    const std::size_t samples = layout.Samples();
    const std::size_t bytes = layout.bytesPerSample;
    // The common case in one pass: four slots of bytes.
    if (layout.depth == psd::kDepth8 && samples == 4) {
        // Stored bytes need no change of byte order, so the rows are joined straight from where
        // they lie and scratch stays unused.
        const std::uint8_t* const four[4] = {
            rows[0] ? rows[0] : largest, rows[1] ? rows[1] : largest, rows[2] ? rows[2] : largest,
            rows[3] ? rows[3] : largest};
        InterleavePixels(out, four, width);
        return;
    }
    // Grey and CMYK bytes with their transparency.
    if (layout.depth == psd::kDepth8 && (samples == 2 || samples == 5)) {
        const std::uint8_t* planes[5];
        for (std::size_t s = 0; s < samples; ++s) planes[s] = rows[s] ? rows[s] : largest;
        if (samples == 2) {
            InterleaveBytes<2>(planes, out, width);
        } else {
            InterleaveBytes<5>(planes, out, width);
        }
        return;
    }
    // The general path handles one slot at a time: convert its row into scratch, then spread it
    // over the pixels. All slots share scratch, so a row must be written out before the next slot
    // is converted.
    for (std::size_t s = 0; s < samples; ++s) {
        const std::uint8_t* row = rows[s];
        // The row of largest values is already unpacked and in host order, so the conversions
        // below apply only to rows that came from a plane.
        const std::uint8_t* samplesOfRow = row != nullptr ? row : largest;
        if (row != nullptr && layout.depth == psd::kDepth16) {
            // Scratch must hold four bytes a pixel for the widest depth, and must be aligned for
            // the type written. Both callers pass the start of a vector of width * 4 + 16 bytes.
            BigEndianToHost16(row, width, reinterpret_cast<std::uint16_t*>(scratch));
            samplesOfRow = scratch;
        } else if (row != nullptr && layout.depth == psd::kDepth32) {
            BigEndianToHost32(row, width, reinterpret_cast<float*>(scratch));
            samplesOfRow = scratch;
        } else if (row != nullptr && layout.depth == psd::kDepth1) {
            UnpackBitRow(row, width, scratch);
            samplesOfRow = scratch;
        }
        // With a single slot the samples already lie as the pixels do, so a plain copy does.
        // DecodePlaneSamples always takes this path.
        if (samples == 1) {
            std::memcpy(out, samplesOfRow, static_cast<std::size_t>(width) * bytes);
            continue;
        }
        // Only the size of a sample matters here. Floats move as 32-bit integers, which leaves
        // their bits untouched.
        switch (bytes) {
            case 2: Scatter<std::uint16_t>(samplesOfRow, out, width, samples, s); break;
            case 4: Scatter<std::uint32_t>(samplesOfRow, out, width, samples, s); break;
            default: Scatter<std::uint8_t>(samplesOfRow, out, width, samples, s); break;
        }
    }
}

// A mask sample of the document's depth as an 8-bit factor.
std::uint8_t MaskFactor(const std::uint8_t* row, std::int64_t x, std::uint16_t depth)
{
    switch (depth) {
        case psd::kDepth16: {
            const std::uint32_t v = (std::uint32_t{row[2 * x]} << 8) | row[2 * x + 1];
            // Rounds to the nearest factor: 32768 gives (8355840 + 32767) / 65535 = 128. The
            // largest input, 65535, makes 16744192 before the division, well within 32 bits.
            return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
        }
        case psd::kDepth32: {
            const std::uint32_t bits = (std::uint32_t{row[4 * x]} << 24) |
                                       (std::uint32_t{row[4 * x + 1]} << 16) |
                                       (std::uint32_t{row[4 * x + 2]} << 8) | row[4 * x + 3];
            float v;
            std::memcpy(&v, &bits, 4);
            // Both tests are false for a NaN in the way that matters: v > 0 fails, so it becomes 0
            // and never reaches the cast. A value of 0.5 becomes 127.5 + 0.5 = 128.
            const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
            return static_cast<std::uint8_t>(clamped * 255.0f + 0.5f);
        }
        default: return row[x];
    }
}

// Scales alpha by a factor where 255 means unchanged. The product is formed as an int, so it
// cannot overflow a byte, and the division rounds down: 200 * 128 / 255 gives 100.
std::uint8_t Scale(std::uint8_t alpha, std::uint8_t factor)
{
    return static_cast<std::uint8_t>(alpha * factor / 255);
}

}  // namespace

int ModeChannels(const model::Header& header)
{
    switch (header.mode) {
        case psd::kModeRgb:
        case psd::kModeLab: return 3;
        case psd::kModeCmyk: return 4;
        // Every plane counts as colour here, which leaves none over, so MergedHasTransparency
        // answers false for this mode.
        case psd::kModeMultichannel: return header.channels;
        default: return 1;
    }
}

bool MergedHasTransparency(const model::Document& document)
{
    const int color = ModeChannels(document.header);
    // Comes first because every test below presumes a plane after the colour planes. MergedLayout
    // relies on it when it uses that plane's index for alpha.
    if (document.header.channels <= color) return false;
    if (document.mergedTransparency) return true;
    for (const model::TaggedBlock& block : document.blocks) {
        if (block.Is(psd::kMergedTransparencyKey) || block.Is(psd::kMergedTransparency16Key) ||
            block.Is(psd::kMergedTransparency32Key)) {
            return true;
        }
    }
    // The alpha identifiers name the transparency with id 0.
    const auto& ids = document.properties.channelIdentifiers;
    if (!ids) return false;
    const std::int64_t extra = std::int64_t{document.header.channels} - color;
    for (std::size_t k = 0; k < ids->size(); ++k) {
        if ((*ids)[k] == 0) {
            // The last identifiers in the list are matched to the extra planes, so id 0 counts
            // only when it falls on the first of them. With 5 channels in RGB, extra is 2: a list
            // of 3 needs id 0 at position 1, a list of 2 at position 0. Only the first 0 found is
            // judged. Signed arithmetic keeps a list shorter than extra from wrapping; it simply
            // fails to match.
            return static_cast<std::int64_t>(k) == static_cast<std::int64_t>(ids->size()) - extra;
        }
    }
    return false;
}

NativeLayout LayerLayout(const model::Document& document, const model::Layer& layer)
{
    NativeLayout layout;
    layout.depth = document.header.depth;
    layout.bytesPerSample = layout.depth == psd::kDepth16   ? 2
                            : layout.depth == psd::kDepth32 ? 4
                                                            : 1;
    layout.colorChannels = ModeChannels(document.header);
    if (document.header.mode == psd::kModeMultichannel) {
        // A multichannel document has no layers of its own kind; take the
        // colour channels its layer stores.
        layout.colorChannels = 0;
        for (const model::Channel& channel : layer.channels) {
            // One more than the highest id, so ids 0, 1 and 3 make four slots, and slot 2 reads as
            // the largest value. Negative ids never raise the count.
            layout.colorChannels = std::max(layout.colorChannels, channel.id + 1);
        }
    }
    for (int k = 0; k < layout.colorChannels; ++k) {
        layout.slots.push_back(static_cast<std::int16_t>(k));
    }
    layout.hasAlpha = std::any_of(layer.channels.begin(), layer.channels.end(),
                                  [](const auto& c) { return c.id == psd::kChannelTransparency; });
    // Slots of a layer hold channel ids, which LayerSlots later turns into plane positions.
    // Transparency goes last, after the colour samples.
    if (layout.hasAlpha) layout.slots.push_back(psd::kChannelTransparency);
    return layout;
}

NativeLayout MergedLayout(const model::Document& document)
{
    NativeLayout layout;
    layout.depth = document.header.depth;
    layout.bytesPerSample = layout.depth == psd::kDepth16   ? 2
                            : layout.depth == psd::kDepth32 ? 4
                                                            : 1;
    // A header may declare fewer planes than its mode has colours, and a slot must not name a
    // plane that is not there.
    layout.colorChannels = std::min<int>(ModeChannels(document.header), document.header.channels);
    for (int k = 0; k < layout.colorChannels; ++k) {
        layout.slots.push_back(static_cast<std::int16_t>(k));
    }
    layout.hasAlpha = MergedHasTransparency(document);
    // Unlike a layer's slots, these are plane indexes, so CZqImageRows passes them to Choose as
    // they are. Alpha is the plane directly after the colours.
    if (layout.hasAlpha) layout.slots.push_back(static_cast<std::int16_t>(layout.colorChannels));
    return layout;
}

namespace {

// Everything of one decode: its planes, buffers and rows, made before the
// file is read, then filled and walked under the guard.
class CZqImageDecode {
public:
    CZqImageDecode(const model::Source& source, const model::Document& doc, std::int32_t index)
        : source_(source),
          file_(source.At(0)),
          doc_(doc),
          form_(FormOf(doc.header)),
          layer_(index < 0 ? nullptr : &doc.layers[static_cast<std::size_t>(index)])
    {
    }

    // Finds every plane of the image: a layer's, in stored order, or the
    // merged image's.
    void FindAll();
    std::size_t PlaneCount() const { return found_.size(); }
    // Chooses the planes to read: one per slot (an index of FindAll's
    // planes, or -1 for none), and the mask's (or -1).
    void Choose(const std::vector<std::int64_t>& slots, std::int64_t mask);
    // Inflates the ZIP planes chosen and readies the rows.
    void Prepare(std::int64_t rowBytes);

    // The row sources of the slots and the mask, once prepared.
    CZqPlaneRows* Rows(std::size_t slot) { return slots_[slot].present ? &rows_[slot] : nullptr; }
    // Null tells Read that there is no mask plane to pull rows from.
    CZqPlaneRows* MaskRows() { return mask_.present ? &maskRows_ : nullptr; }
    std::uint8_t* RowBuffer(std::size_t slot)
    {
        // All row buffers share one allocation, rowRoom_ bytes apart. The pointers hold until
        // Prepare assigns the vector again.
        return rowBuffers_.data() + static_cast<std::int64_t>(slot) * rowRoom_;
    }
    // The mask takes the row after the last slot's, which is why Prepare allocates one row more
    // than there are slots.
    std::uint8_t* MaskBuffer() { return RowBuffer(slots_.size()); }

private:
    void PrepareSpot(const PlaneSpot& spot, CZqPlaneRows& rows);

    // The source and the document are held by reference and must outlive the decode.
    const model::Source& source_;
    const CZqByteCursor file_;
    const model::Document& doc_;
    PlaneForm form_;
    const model::Layer* layer_;
    // Parallel to the layer's channels or to the header's planes, so a plane's index is its
    // position here.
    std::vector<PlaneSpot> found_;
    // Copies rather than indexes, because Choose gives each chosen ZIP spot a buffer of its own.
    std::vector<PlaneSpot> slots_;
    PlaneSpot mask_;
    std::vector<ZipJob> zips_;
    std::vector<CZqPlaneRows> rows_;
    CZqPlaneRows maskRows_;
    // One buffer for each entry of zips_, in the same order. Prepared rows point into these
    // buffers, so they must not be resized once PrepareSpot has run.
    std::vector<std::vector<std::uint8_t>> inflated_;
    std::vector<std::uint8_t> rowBuffers_;
    std::int64_t rowRoom_ = 0;
    // Made only when there is a ZIP stream to inflate, and before the guarded read begins.
    std::optional<CZqInflater> inflater_;
    std::vector<std::uint8_t> predictionScratch_;
};

void CZqImageDecode::FindAll()
{
    found_.assign(layer_ != nullptr ? layer_->channels.size() : doc_.header.channels, PlaneSpot{});
    // Room is taken ahead so that the job FindMergedPlanes adds does not allocate inside the
    // guarded read.
    zips_.reserve(found_.size() + 1);
    source_.Read([&] {
        if (layer_ != nullptr) {
            FindLayerPlanes(file_, *layer_, form_, found_);
        } else {
            FindMergedPlanes(file_, doc_, form_, found_, zips_);
        }
    });
}

void CZqImageDecode::Choose(const std::vector<std::int64_t>& slots, std::int64_t mask)
{
    const auto pick = [&](std::int64_t k) {
        // An index of -1 or past the last plane yields an absent spot instead of an error, so a
        // caller's layout may name a plane the image lacks and get the largest value.
        return k >= 0 && static_cast<std::size_t>(k) < found_.size() ? found_[k] : PlaneSpot{};
    };
    slots_.clear();
    for (const std::int64_t k : slots) slots_.push_back(pick(k));
    mask_ = pick(mask);
    // The ZIP planes of a layer, each a stream of its own.
    const auto addZip = [&](PlaneSpot& spot) {
        // The merged image's single stream was queued by FindMergedPlanes, and its spots already
        // carry their offsets. For a layer only the chosen planes are queued, so the others are
        // never inflated. Jobs are appended and not cleared, so Choose is meant to run once per
        // decode.
        if (!spot.present || !IsZip(spot.compression) || layer_ == nullptr) return;
        // Taken before the job is added, so it is the index the new job is about to get.
        spot.buffer = zips_.size();
        spot.bufferOffset = 0;
        zips_.push_back(ZipJob{spot.zip, spot.zipSize, spot.compression, spot.bytes,
                               SamplesOf(form_, spot.bytes.width)});
    };
    for (PlaneSpot& spot : slots_) addZip(spot);
    addZip(mask_);
}

void CZqImageDecode::Prepare(std::int64_t rowBytes)
{
    // The memory, first: inflated planes (bounded by what their streams can
    // give), one row for each plane, the inflater and the prediction row.
    inflated_.resize(zips_.size());
    for (std::size_t z = 0; z < zips_.size(); ++z) {
        const ZipJob& job = zips_[z];
        const auto size = static_cast<std::size_t>(
            job.bytes.HasSamples() ? job.bytes.width * job.bytes.height : 0);
        // The size comes from the header or a rectangle, not from the data, so it is weighed
        // against the stream's length before memory is taken. A few bytes that claim a huge plane
        // fail here and not in the allocation below.
        if (job.size < 0 || !InflateFits(static_cast<std::size_t>(job.size), size)) {
            ZQ_FAIL(ZQPSD_ERR_BAD_ZIP, "%lld bytes cannot inflate to a plane of %zu",
                    static_cast<long long>(job.size), size);
        }
        inflated_[z].resize(size);
    }
    if (!zips_.empty()) {
        inflater_.emplace();
        std::int64_t widest = 0;
        for (const ZipJob& job : zips_) widest = std::max(widest, job.samplesPerRow);
        // One scratch row serves every job, so it is sized for the widest. The added byte keeps
        // the vector from being empty.
        predictionScratch_.resize(PredictionScratchSize(widest, form_.depth) + 1);
    }
    rowRoom_ = std::max<std::int64_t>(rowBytes, 0);
    // A mask has its own rectangle and can be wider than the layer. At 16 bits a layer 100 pixels
    // wide needs 200 bytes a row, but a mask of 300 pixels needs 600, and then every row buffer
    // gets 600 plus the slack.
    if (mask_.present) rowRoom_ = std::max(rowRoom_, mask_.bytes.width);
    rowRoom_ += kRowSlack;
    rowBuffers_.assign(static_cast<std::size_t>(rowRoom_) * (slots_.size() + 1), 0);
    rows_.assign(slots_.size(), CZqPlaneRows{});

    source_.Read([&] {
        for (std::size_t z = 0; z < zips_.size(); ++z) {
            const ZipJob& job = zips_[z];
            std::uint8_t* out = inflated_[z].data();
            // The stream must lie wholly within the file before a pointer and a length into it go
            // to the inflater.
            if (source_.At(job.at).Remaining() < job.size) {
                CZqByteCursor(source_.Data(), source_.Size(), job.at + job.size).Fail();
            }
            inflater_->Inflate(source_.Data() + job.at, static_cast<std::size_t>(job.size), out,
                               inflated_[z].size());
            // Prediction is undone in place over all rows of the buffer, so each plane's rows hold
            // plain stored samples by the time they are handed out. Bitmaps are left as inflated.
            if (job.compression == psd::kCompressionZipPredicted && job.bytes.HasSamples() &&
                form_.depth != psd::kDepth1) {
                UndoPrediction(out, job.samplesPerRow, job.bytes.height, form_.depth,
                               predictionScratch_.data());
            }
        }
        // Has to follow the inflating, so that the rows start on finished data. Absent slots pass
        // through as raw planes without extent, and Rows answers null for them, so nothing reads
        // them.
        for (std::size_t s = 0; s < slots_.size(); ++s) PrepareSpot(slots_[s], rows_[s]);
        if (mask_.present) PrepareSpot(mask_, maskRows_);
    });
}

void CZqImageDecode::PrepareSpot(const PlaneSpot& spot, CZqPlaneRows& rows)
{
    if (IsZip(spot.compression)) {
        // The offset picks one plane out of a shared buffer: in the merged image, plane 2 of 100
        // bytes by 50 rows starts at byte 10000. For a layer it is 0.
        rows.PrepareInMemory(inflated_[spot.buffer].data() + spot.bufferOffset, spot.bytes);
        return;
    }
    if (!rows.Prepare(file_, spot.compression, spot.counts, spot.rows, spot.bytes,
                      form_.countBytes)) {
        ZQ_FAIL(ZQPSD_ERR_BAD_RLE, "run-length data does not fit its rows (a negative row count)");
    }
}

// Which of a layer's planes each slot reads: the last plane of its id.
std::vector<std::int64_t> LayerSlots(const model::Layer& layer, const NativeLayout& layout)
{
    std::vector<std::int64_t> slots(layout.Samples(), -1);
    for (std::size_t s = 0; s < layout.Samples(); ++s) {
        for (std::size_t k = 0; k < layer.channels.size(); ++k) {
            // There is no break, so a later channel with the same id replaces an earlier one: with
            // ids 0, 1, 0 slot 0 reads plane 2. A slot whose id is not found keeps -1.
            if (layer.channels[k].id == layout.slots[s]) slots[s] = static_cast<std::int64_t>(k);
        }
    }
    return slots;
}

}  // namespace

// Everything of one image's rows: its planes chosen and prepared, the
// buffers of a row, and where the user mask's rows are.
struct CZqImageRows::State {
    State(const model::Source& source, const model::Document& document, std::int32_t index)
        : decode(source, document, index)
    {
    }
    CZqImageDecode decode;
    Rect rect;
    const model::Layer* layer = nullptr;
    NativeLayout layout;
    // A copy of the caller's settings whose layout pointer is cleared, so the caller's layout need
    // not outlive the constructor.
    ImageOutput form;
    ColorInfo color{};
    bool rgba = false;
    // Points into the document's layer, and is null unless the mask is to be applied and its plane
    // was found.
    const model::LayerMask* mask = nullptr;
    // Where the layer and the mask meet, in document coordinates.
    Rect overlap;
    std::vector<std::uint8_t> native;
    std::vector<std::uint8_t> scratch;
    std::vector<const std::uint8_t*> rows;
    std::vector<std::uint8_t> maxRow;
    // The row the planes are at.
    std::int64_t next = 0;
};

CZqImageRows::CZqImageRows(const model::Source& source, const model::Document& document,
                           std::int32_t index, const ImageOutput& form)
    : source_(source), state_(std::make_unique<State>(source, document, index))
{
    State& st = *state_;
    st.rect = ImageRect(document, index);
    // An image without pixels stops here with nothing found or prepared. Height and Read make the
    // same test, so the unprepared decode is never touched.
    if (!st.rect.HasPixels()) return;
    const std::int64_t width = st.rect.Width();
    st.layer = index < 0 ? nullptr : &document.layers[static_cast<std::size_t>(index)];
    st.form = form;
    st.rgba = form.form == ImageOutput::Form::Rgba8;
    // A caller's layout counts for native output only; RGBA takes the image's own slots, since the
    // conversion below depends on their colours and alpha.
    st.layout = form.layout != nullptr && !st.rgba ? *form.layout
                : st.layer == nullptr              ? MergedLayout(document)
                                                   : LayerLayout(document, *st.layer);
    st.form.layout = nullptr;  // the caller's, copied
    const bool masked = st.rgba && form.applyUserMask && st.layer != nullptr && st.layer->mask &&
                        st.layer->mask->Enabled();

    st.decode.FindAll();
    std::vector<std::int64_t> slots;
    std::int64_t maskPlane = -1;
    if (st.layer == nullptr) {
        for (const std::int16_t k : st.layout.slots) slots.push_back(k);
    } else {
        slots = LayerSlots(*st.layer, st.layout);
        // The first user mask plane is taken, whereas LayerSlots keeps the last plane of an id.
        // When no mask is to be applied the loop does not run, and the mask plane is neither
        // prepared nor inflated.
        for (std::size_t k = 0; masked && k < st.layer->channels.size(); ++k) {
            if (st.layer->channels[k].id == psd::kChannelUserMask) {
                maskPlane = static_cast<std::int64_t>(k);
                break;
            }
        }
    }
    st.decode.Choose(slots, maskPlane);
    st.decode.Prepare(FormOf(document.header).RowBytes(width));

    st.color = form.color;
    // The caller's values for these two fields are replaced, so the conversion always agrees with
    // the samples MakeNativeRow writes.
    st.color.colorChannels = st.layout.colorChannels;
    st.color.hasAlpha = st.layout.hasAlpha;
    if (st.rgba && !CanConvertToRgba8(st.color)) {
        ZQ_FAIL(ZQPSD_ERR_NOT_RGB, "colour mode %u at %u bits cannot be shown as RGBA",
                document.header.mode, document.header.depth);
    }
    // Rows: the native pixels of one row, room to turn one plane's row
    // into host order, and a row of the largest value for missing planes.
    st.native.resize(st.rgba ? static_cast<std::size_t>(width) * st.layout.PixelBytes() : 0);
    // Four bytes a pixel covers the widest depth, 32-bit samples.
    st.scratch.resize(static_cast<std::size_t>(width) * 4 + 16);
    st.rows.assign(st.layout.Samples(), nullptr);
    st.maxRow.resize(static_cast<std::size_t>(width) * st.layout.bytesPerSample);
    FillLargest(st.layout, st.maxRow.data(), width);
    // The user mask over the layer: its rows that cover layer rows, its
    // columns that cover layer columns.
    st.mask = masked && maskPlane >= 0 ? &*st.layer->mask : nullptr;
    // With layer columns 10 to 110 and mask columns 50 to 200, the overlap runs from 50 to 110.
    // Pixels outside it take the mask's default value.
    if (st.mask != nullptr) st.overlap = Intersect(st.rect, st.mask->rect);
}

CZqImageRows::~CZqImageRows() = default;

std::int64_t CZqImageRows::Height() const
{
    return state_->rect.HasPixels() ? state_->rect.Height() : 0;
}

void CZqImageRows::Read(std::int64_t first, std::int64_t count, std::uint8_t* out,
                        std::int64_t stride)
{
    State& st = *state_;
    if (count <= 0 || !st.rect.HasPixels()) return;
    // Written as a subtraction so that a huge count cannot overflow: of 100 rows, first 90 allows
    // a count of 10 but not 11.
    if (first < 0 || count > st.rect.Height() - first) {
        ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "rows %lld to %lld of an image of %lld",
                static_cast<long long>(first), static_cast<long long>(first + count),
                static_cast<long long>(st.rect.Height()));
    }
    const std::int64_t width = st.rect.Width();
    const ImageOutput& form = st.form;
    const NativeLayout& layout = st.layout;
    CZqPlaneRows* maskRows = st.decode.MaskRows();
    const model::LayerMask* mask = st.mask;
    const Rect& overlap = st.overlap;
    const Rect& rect = st.rect;
    source_.Read([&] {
        // Reading on from where the last range ended needs no seek, because the planes already
        // stand at that row.
        if (first != st.next) {
            for (std::size_t s = 0; s < st.rows.size(); ++s) {
                if (CZqPlaneRows* plane = st.decode.Rows(s)) plane->Seek(first);
            }
        }
        // The mask is placed anew at every call, as next tracks only the image's rows. With the
        // layer's top at 20, the mask's at 50 and first at 40, the document row is 60, so the mask
        // starts at its row 10. With first at 0 it waits at its row 0 until document row 50 comes.
        const std::int64_t maskFrom = std::max<std::int64_t>(rect.top + first, overlap.top);
        if (maskRows != nullptr && overlap.HasPixels() && maskFrom < overlap.bottom) {
            maskRows->Seek(maskFrom - mask->rect.top);
        }
        for (std::int64_t y = first; y < first + count; ++y) {
            for (std::size_t s = 0; s < st.rows.size(); ++s) {
                CZqPlaneRows* plane = st.decode.Rows(s);
                // Each plane must give up exactly one row per output row, or the planes would
                // drift apart.
                st.rows[s] = plane != nullptr ? plane->Next(st.decode.RowBuffer(s)) : nullptr;
            }
            std::uint8_t* target = out + (y - first) * stride;
            // Native rows are built directly in the caller's memory, with neither conversion nor
            // mask.
            if (!st.rgba) {
                MakeNativeRow(layout, st.rows.data(), width, target, st.scratch.data(),
                              st.maxRow.data());
                continue;
            }
            MakeNativeRow(layout, st.rows.data(), width, st.native.data(), st.scratch.data(),
                          st.maxRow.data());
            ToRgba8(st.color, st.native.data(), width, target);
            // Swapping here does not disturb the steps below: alpha is the fourth byte in both
            // orders, and unmatte treats the three colour bytes alike.
            if (form.order == PixelOrder::Bgra) {
                for (std::int64_t x = 0; x < width; ++x)
                    std::swap(target[4 * x], target[4 * x + 2]);
            }
            if (mask != nullptr) {
                const std::int64_t docY = rect.top + y;
                // The mask moves on only for rows within the overlap, which keeps it in step with
                // the seek made above.
                const bool inside =
                    overlap.HasPixels() && docY >= overlap.top && docY < overlap.bottom;
                const std::uint8_t* maskRow = inside && maskRows != nullptr
                                                  ? maskRows->Next(st.decode.MaskBuffer())
                                                  : nullptr;
                for (std::int64_t x = 0; x < width; ++x) {
                    const std::int64_t docX = rect.left + x;
                    // Pixels beside, above or below the mask's rectangle are scaled by its default
                    // value rather than left alone.
                    std::uint8_t factor = mask->defaultColor;
                    if (inside && docX >= overlap.left && docX < overlap.right) {
                        factor = maskRow != nullptr
                                     ? MaskFactor(maskRow, docX - mask->rect.left, layout.depth)
                                     : mask->defaultColor;
                    }
                    target[4 * x + 3] = Scale(target[4 * x + 3], factor);
                }
            }
            if (form.unmatte && layout.hasAlpha) {
                // Where alpha is 0 nothing was blended: the stored colour
                // stays, as other readers leave it.
                for (std::int64_t x = 0; x < width; ++x) {
                    const std::uint8_t a = target[4 * x + 3];
                    if (a == 0) continue;
                    for (int c = 0; c < 3; ++c) {
                        target[4 * x + c] = compose::UnmatteSample(target[4 * x + c], a);
                    }
                }
            }
        }
    });
    // The row after the last one delivered, which the next call compares with its first row to
    // decide whether to seek.
    st.next = first + count;
}

void DecodeAnyImage(const model::Source& source, const model::Document& document,
                    std::int32_t index, const ImageOutput& out)
{
    CZqImageRows rows(source, document, index, out);
    // The whole image is read as one range. For an image without pixels the height is 0 and
    // nothing is written.
    rows.Read(0, rows.Height(), out.pixels, out.stride);
}

void DecodePlaneSamples(const model::Source& source, const model::Document& document,
                        std::int32_t index, std::int16_t channel, std::uint8_t* out,
                        std::int64_t stride)
{
    ImageRect(document, index);
    CZqImageDecode decode(source, document, index);
    decode.FindAll();
    std::int64_t plane = -1;
    Rect rect = document.header.Canvas();
    if (index >= 0) {
        // A channel id's last plane counts; a user mask's first, as when
        // it scales the transparency.
        const model::Layer& l = document.layers[static_cast<std::size_t>(index)];
        // Masks stop at the first match and other ids run on to the last, so the same planes are
        // picked here as in CZqImageRows.
        const bool mask = channel == psd::kChannelUserMask || channel == psd::kChannelRealUserMask;
        for (std::size_t k = 0; k < l.channels.size(); ++k) {
            if (l.channels[k].id != channel) continue;
            plane = static_cast<std::int64_t>(k);
            if (mask) break;
        }
        // The mask's rectangle can differ from the layer's, so the size of the output depends on
        // the channel asked for.
        rect = PlaneRect(l, channel);
    } else if (channel >= 0 && channel < document.header.channels) {
        plane = channel;
    }
    // Tested before the rectangle, so a missing plane raises its status even when there would be
    // no pixels to write.
    if (plane < 0) ZQ_FAIL(ZQPSD_ERR_NO_MASK, "no plane of channel %d", channel);
    if (!rect.HasPixels()) return;
    NativeLayout layout;
    layout.depth = document.header.depth;
    layout.bytesPerSample = layout.depth == psd::kDepth16   ? 2
                            : layout.depth == psd::kDepth32 ? 4
                                                            : 1;
    // One slot is enough to make MakeNativeRow copy single samples. The plane itself is chosen by
    // the index given to Choose, not by this value.
    layout.slots = {channel};
    decode.Choose({plane}, -1);
    decode.Prepare(FormOf(document.header).RowBytes(rect.Width()));
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(rect.Width()) * 4 + 16);
    source.Read([&] {
        for (std::int64_t y = 0; y < rect.Height(); ++y) {
            const std::uint8_t* row = decode.Rows(0)->Next(decode.RowBuffer(0));
            // The row of largest values may be null, because it is read only for a slot that has
            // no row of its own.
            MakeNativeRow(layout, &row, rect.Width(), out + y * stride, scratch.data(), nullptr);
        }
    });
}

}  // namespace zq::reader
