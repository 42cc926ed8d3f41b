// Every ZIP plane of the made-up files (tests/formats/files) and of the
// real-world ones that have them, inflated and its prediction undone, gives
// exactly the samples psd-tools decodes: psd_tools_dump.py's records locate
// each plane in its file and give the CRC-32 of its decoded bytes.
#include "codec/inflate.h"
#include "codec/prediction.h"
#include "support/bytes.h"
#include "support/corpus.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace zq {
namespace {

using zqtest::Bytes;

// One P record of psd_tools_dump.py.
struct Plane {
    std::string file;
    std::string where;
    int compression;
    std::int64_t width;
    std::int64_t height;
    std::int64_t offset;
    std::int64_t length;
    std::uint32_t crc;
};

// CheckPlanes relies on zipPlanes keeping the order of the dump, because a merged plane's place in
// its stream is counted from it. The depth map is keyed by the same file name that each Plane
// carries.
struct Records {
    std::map<std::string, std::uint16_t> depth;
    std::vector<Plane> zipPlanes;
};

Records ReadRecords(const std::filesystem::path& tsv)
{
    Records records;
    std::ifstream in(tsv);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        if (f[0] == "D") records.depth[f[1]] = static_cast<std::uint16_t>(std::stoi(f[4]));
        // Compression is compared as text and only on P lines, since the || skips f[4] for the
        // other kinds. D lines leave the loop here too, after their depth is stored.
        if (f[0] != "P" || (f[4] != "2" && f[4] != "3")) continue;
        records.zipPlanes.push_back(Plane{f[1], f[2], std::stoi(f[4]), std::stoll(f[5]),
                                          std::stoll(f[6]), std::stoll(f[7]), std::stoll(f[8]),
                                          static_cast<std::uint32_t>(std::stoul(f[9]))});
    }
    return records;
}

// Binary mode keeps Windows from translating line ends, which would shift every offset in the
// records. A file that cannot be opened reads as empty.
Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t Crc(const std::uint8_t* data, std::size_t size)
{
    return static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(size)));
}

// Checks the planes of the files present in folder; returns how many.
int CheckPlanes(const std::filesystem::path& folder, const Records& records)
{
    int checked = 0;
    CZqInflater inflater;
    // The merged image is one stream of all its planes, one after another:
    // a merged record's plane is its share of the stream, in record order.
    std::map<std::string, Bytes> mergedStreams;
    // Counts the merged planes already handed out per file. A name not seen before starts at 0
    // through operator[].
    std::map<std::string, std::size_t> mergedNext;
    for (const Plane& p : records.zipPlanes) {
        const std::filesystem::path path = folder / p.file;
        // Absent files are passed over without a failure, so the callers have to judge the
        // returned count.
        if (!std::filesystem::exists(path)) continue;
        SCOPED_TRACE(p.file + ", " + p.where);
        const std::uint16_t depth = records.depth.at(p.file);
        // Bytes of one plane without row padding: 100 x 50 samples at depth 16 make 100 * 50 * 2 =
        // 10000.
        const std::size_t planeSize = static_cast<std::size_t>(p.width * p.height * (depth / 8));
        const Bytes file = ReadFile(path);
        EXPECT_GE(p.offset, 0);
        EXPECT_LE(static_cast<std::size_t>(p.offset + p.length), file.size());
        const std::uint8_t* stream = file.data() + p.offset;
        const std::size_t streamSize = static_cast<std::size_t>(p.length);
        const std::uint8_t* plane = nullptr;
        Bytes decoded;
        if (p.where == "merged") {
            Bytes& all = mergedStreams[p.file];
            // Only the first merged record of a file inflates the stream. Later ones find the
            // buffer filled and just take their share.
            if (all.empty()) {
                std::int64_t channels = 0;
                // Each comparison adds 0 or 1, so three merged records give a buffer of three
                // planes.
                for (const Plane& q : records.zipPlanes) {
                    channels += q.file == p.file && q.where == "merged";
                }
                all.resize(planeSize * static_cast<std::size_t>(channels));
                EXPECT_TRUE(InflateFits(streamSize, all.size()));
                inflater.Inflate(stream, streamSize, all.data(), all.size());
                // The planes share one width, so the whole stream is undone as a single tall
                // image: 3 channels of 50 rows are 150 rows.
                if (p.compression == 3) {
                    // The extra byte keeps the buffer from being empty when the size asked for is
                    // 0.
                    Bytes scratch(PredictionScratchSize(p.width, depth) + 1);
                    UndoPrediction(all.data(), p.width, p.height * channels, depth, scratch.data());
                }
            }
            // The post-increment gives the first record offset 0, the second planeSize, the third
            // twice that.
            plane = all.data() + planeSize * mergedNext[p.file]++;
        } else {
            decoded.resize(planeSize);
            EXPECT_TRUE(InflateFits(streamSize, planeSize));
            inflater.Inflate(stream, streamSize, decoded.data(), planeSize);
            if (p.compression == 3) {
                Bytes scratch(PredictionScratchSize(p.width, depth) + 1);
                UndoPrediction(decoded.data(), p.width, p.height, depth, scratch.data());
            }
            plane = decoded.data();
        }
        EXPECT_EQ(Crc(plane, planeSize), p.crc);
        // A plane counts even when its CRC differs, because EXPECT_EQ records the failure and goes
        // on.
        ++checked;
    }
    return checked;
}

TEST(ZipPlanes, MadeUpFilesDecodeAsPsdToolsDecodesThem)
{
    const std::filesystem::path files = std::filesystem::path(ZQPSD_FORMATS_DIR) / "files";
    const Records records = ReadRecords(files / "psd_tools.tsv");
    // The lower bound keeps the test from passing when the files or their records are not found.
    EXPECT_GE(CheckPlanes(files, records), 100);
}

TEST(ZipPlanes, PhotoshopFilesDecodeAsPsdToolsDecodesThem)
{
    const Records records =
        ReadRecords(std::filesystem::path(ZQPSD_FORMATS_DIR) / "corpus_zip.tsv");
    // Zero means that nothing was compared, which is reported as skipped and not as passed.
    if (CheckPlanes(zqtest::CorpusDir(), records) == 0) {
        GTEST_SKIP() << "none of the corpus's ZIP files in " << zqtest::CorpusDir();
    }
}

}  // namespace
}  // namespace zq
