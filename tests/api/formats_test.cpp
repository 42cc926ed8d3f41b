// Documents of every mode, depth, compression and version, through the
// document API, against psd-tools: every plane's native samples equal what
// psd-tools decodes (8-bit v / 255 and 16-bit v / 65535 as float32, 32-bit
// floats bit for bit, bitmap bits 1.0 black), every layer is the kind
// psd-tools says it is, and every layer and merged image converts to RGBA.
// The made-up files of tests/formats/files come with psd-tools' record of
// them; the real-world files of the corpus are given to psd-tools as the
// test runs (skipped without the corpus).
#include "document/document.h"
#include "support/corpus.h"
#include "support/temp_file.h"
#include "zqpsd_document.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

struct Closer {
    void operator()(zqpsd_document* d) const { zqpsd_close(d); }
};
using DocumentPtr = std::unique_ptr<zqpsd_document, Closer>;

// One line of tests/formats/psd_tools_dump.py's output, split at tabs.
using Record = std::vector<std::string>;

std::vector<Record> ReadRecords(std::istream& in)
{
    std::vector<Record> records;
    std::string line;
    while (std::getline(in, line)) {
        Record fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (!fields.empty()) records.push_back(fields);
    }
    return records;
}

// psd-tools' float32 form of one plane's native samples, and its CRC-32.
std::uint32_t Float32Crc(const std::vector<std::uint8_t>& samples, std::int32_t depth)
{
    std::vector<float> values;
    const std::size_t count = depth == 16   ? samples.size() / 2
                              : depth == 32 ? samples.size() / 4
                                            : samples.size();
    values.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        if (depth == 16) {
            std::uint16_t v;
            std::memcpy(&v, &samples[2 * k], 2);
            values[k] = static_cast<float>(v) / 65535.0f;
        } else if (depth == 32) {
            std::memcpy(&values[k], &samples[4 * k], 4);
        } else if (depth == 1) {
            values[k] = static_cast<float>(samples[k]);
        } else {
            values[k] = static_cast<float>(samples[k]) / 255.0f;
        }
    }
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(values.data()),
                                            static_cast<uInt>(values.size() * sizeof(float))));
}

std::string KindName(const zqpsd_layer_details& d)
{
    static const std::map<std::string, std::string> kAdjustments = {
        {"CgEd", "brightnesscontrast"}, {"curv", "curves"},
        {"expA", "exposure"},           {"levl", "levels"},
        {"vibA", "vibrance"},           {"hue2", "huesaturation"},
        {"blnc", "colorbalance"},       {"blwh", "blackandwhite"},
        {"phfl", "photofilter"},        {"mixr", "channelmixer"},
        {"clrL", "colorlookup"},        {"nvrt", "invert"},
        {"post", "posterize"},          {"thrs", "threshold"},
        {"selc", "selectivecolor"},     {"grdm", "gradientmap"}};
    switch (d.content) {
        case ZQPSD_CONTENT_GROUP: return "group";
        case ZQPSD_CONTENT_GROUP_END: return "group-end";
        case ZQPSD_CONTENT_ARTBOARD: return "artboard";
        case ZQPSD_CONTENT_TEXT: return "type";
        case ZQPSD_CONTENT_SHAPE: return "shape";
        case ZQPSD_CONTENT_SMART_OBJECT: return "smartobject";
        case ZQPSD_CONTENT_SOLID_FILL: return "solidcolorfill";
        case ZQPSD_CONTENT_GRADIENT_FILL: return "gradientfill";
        case ZQPSD_CONTENT_PATTERN_FILL: return "patternfill";
        case ZQPSD_CONTENT_ADJUSTMENT: {
            const auto found = kAdjustments.find(d.key);
            return found != kAdjustments.end() ? found->second : d.key;
        }
        default: return "pixel";
    }
}

// psd-tools decides a layer with a section divider of type 0 ("any other
// layer") no further and calls it pixels; the library goes on to the blocks
// that say what it is (a placed smart object, say).
bool PsdToolsStopsAtTheDivider(const fs::path& path, std::int32_t index, const std::string& ours,
                               const std::string& theirs)
{
    if (theirs != "pixel" || ours == "pixel") return false;
    const zq::CZqDocument doc(path.string().c_str());
    const auto& section = doc.Layer(index).properties.section;
    return section && section->type == zq::psd::kSectionOther;
}

// Checks every file the records name, in folder; returns how many opened.
int CheckAgainstPsdTools(const fs::path& folder, const std::vector<Record>& records)
{
    std::map<std::string, DocumentPtr> documents;
    std::map<std::string, zqpsd_format> formats;
    int opened = 0;
    for (const Record& r : records) {
        if (r.size() < 2) continue;
        const std::string& file = r[1];
        SCOPED_TRACE(file);
        if (r[0] == "D") {
            zqpsd_document* raw = nullptr;
            const fs::path path = folder / file;
            EXPECT_EQ(zqpsd_open_file(path.string().c_str(), &raw), ZQPSD_OK) << path;
            documents[file] = DocumentPtr(raw);
            if (raw == nullptr) continue;
            ++opened;
            zqpsd_format format{};
            format.struct_size = sizeof format;
            EXPECT_EQ(zqpsd_get_format(raw, &format), ZQPSD_OK);
            EXPECT_EQ(format.version, std::stoi(r[2]));
            EXPECT_EQ(format.mode, std::stoi(r[3]));
            EXPECT_EQ(format.depth, std::stoi(r[4]));
            formats[file] = format;

            // Every layer and the merged image convert to RGBA.
            zqpsd_document_info info;
            zqpsd_get_document_info(raw, &info);
            for (std::int32_t i = -1; i < info.layer_count; ++i) {
                RECT b{0, 0, info.width, info.height};
                if (i >= 0) {
                    zqpsd_layer_info layer;
                    zqpsd_get_layer_info(raw, i, &layer);
                    b = layer.bounds;
                }
                const auto w = static_cast<std::size_t>(ZqPsd_RectWidth(&b));
                const auto h = static_cast<std::size_t>(ZqPsd_RectHeight(&b));
                std::vector<std::uint8_t> rgba(4 * w * h + 1);
                const std::int32_t status =
                    i < 0 ? zqpsd_read_composite(raw, rgba.data(), 4 * w, rgba.size(), 0)
                          : zqpsd_read_layer(raw, i, rgba.data(), 4 * w, rgba.size(), 0);
                EXPECT_EQ(status, ZQPSD_OK) << "RGBA of image " << i;
            }
            continue;
        }
        zqpsd_document* doc = documents.count(file) != 0 ? documents[file].get() : nullptr;
        if (doc == nullptr) continue;
        if (r[0] == "L" && r.size() >= 4) {
            zqpsd_layer_details details{};
            details.struct_size = sizeof details;
            const std::int32_t status = zqpsd_get_layer_details(doc, std::stoi(r[2]), &details);
            EXPECT_EQ(status, ZQPSD_OK);
            if (status == ZQPSD_OK && !PsdToolsStopsAtTheDivider(folder / file, std::stoi(r[2]),
                                                                 KindName(details), r[3])) {
                EXPECT_EQ(KindName(details), r[3]) << "layer " << r[2];
            }
        } else if (r[0] == "P" && r.size() >= 11) {
            const bool merged = r[2] == "merged";
            const std::int32_t index = merged ? -1 : std::stoi(r[2]);
            const std::int32_t channel = std::stoi(r[3]);
            const std::size_t width = std::stoul(r[5]);
            const std::size_t height = std::stoul(r[6]);
            const zqpsd_format& format = formats[file];
            const std::size_t bytes = static_cast<std::size_t>(format.bytes_per_sample);
            std::vector<std::uint8_t> plane(width * height * bytes);
            const std::int32_t status =
                zqpsd_read_plane(doc, index, channel, plane.data(), width * bytes, plane.size());
            EXPECT_EQ(status, ZQPSD_OK) << r[2] << " channel " << channel;
            if (status != ZQPSD_OK) continue;
            EXPECT_EQ(std::to_string(Float32Crc(plane, format.depth)), r[10])
                << r[2] << " channel " << channel;
        }
    }
    return opened;
}

TEST(Formats, MadeUpFilesOfEveryModeDepthCompressionAndVersion)
{
    const fs::path folder = fs::path(ZQPSD_FORMATS_DIR) / "files";
    std::ifstream in(folder / "psd_tools.tsv");
    const std::vector<Record> records = ReadRecords(in);
    ASSERT_FALSE(records.empty());
    EXPECT_GT(CheckAgainstPsdTools(folder, records), 40);
}

TEST(Formats, RealFilesAgreeWithPsdTools)
{
    const fs::path corpus = zqtest::CorpusDir();
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
#ifdef _WIN32
    GTEST_SKIP() << "psd-tools runs beside the Linux build, which this check covers";
#endif
    // In a fresh folder of its own: other runs of the suite may be at it.
    const zqtest::TempFile dumpFile("psd_tools_dump.tsv");
    const fs::path dump = dumpFile.path();
    const std::string command = std::string(ZQPSD_PYTHON) + " " + ZQPSD_FORMATS_DIR +
                                "/psd_tools_dump.py '" + corpus.string() + "' > '" + dump.string() +
                                "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "psd-tools could not be asked";
    std::ifstream in(dump);
    const std::vector<Record> records = ReadRecords(in);
    EXPECT_GT(CheckAgainstPsdTools(corpus, records), 100);
}

}  // namespace
