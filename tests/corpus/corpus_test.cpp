// Every real-world file of the corpus opens or is refused with the status
// its content calls for, and every layer and the composite decode to the
// pixels an independent reader (psd-tools, see tests/corpus/make_expected.py)
// finds in them. Skipped when the corpus is absent.
#include "support/corpus.h"
#include "support/reader_session.h"
#include "zqpsd.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using zqtest::Info;

namespace {

namespace fs = std::filesystem;

// The usual reflected CRC-32 with polynomial 0xEDB88320. Both the file keys and the pixel
// checksums rest on it, so a change here breaks the match with every entry in the table. With size
// 0 the loop is skipped and the two inversions cancel out, so an empty buffer gives 0.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    // Built on the first call and kept. Entry i is the remainder of the single byte i, which lets
    // the loop below take a byte at a time instead of a bit.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// What one layer row of the table says. Where alphaChecked is false, crc covers the pixels with
// their alpha bytes set to zero, as DecodeCrc does on its side.
struct ExpectedLayer {
    RECT bounds;
    int visible, opacity, mask, group;
    std::string blend, name;
    std::uint32_t crc;
    bool alphaChecked;
};

// What one file must give. A negative status means the independent reader offers no expectation,
// and the test then only exercises the file.
struct Expected {
    int status;
    std::uint32_t width, height, compositeCrc;
    std::vector<ExpectedLayer> layers;
};

// The expectations of a table made by tests/corpus/make_expected.py, keyed
// by the files' content.
void LoadExpected(std::istream& in, std::map<std::string, Expected>& all)
{
    std::string line;
    // The file that layer rows are added to. It points into the map, which is fine across later
    // insertions because std::map does not move its elements. A layer row therefore needs a file
    // row before it.
    Expected* current = nullptr;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        // A row that starts without a tab describes a file, and its fields are split at white
        // space. The layer count is read only to step over it; the list grows from the rows that
        // follow.
        if (line[0] != '\t') {
            std::string key;
            Expected e{};
            std::size_t layers;
            fields >> key >> e.status >> e.width >> e.height >> layers >> e.compositeCrc;
            // A key that turns up again replaces the earlier entry, layers included.
            current = &(all[key] = e);
            continue;
        }
        // Layer rows start with a tab, so f[0] is empty and the values used begin at f[3].
        // Splitting at tabs alone keeps spaces inside a field, and an empty name still holds its
        // place at f[12].
        std::vector<std::string> f;
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        if (f.size() < 15) continue;
        ExpectedLayer l{};
        l.bounds = RECT{std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6])};
        l.visible = std::stoi(f[7]);
        l.blend = f[8];
        l.opacity = std::stoi(f[9]);
        l.mask = std::stoi(f[10]);
        l.group = std::stoi(f[11]);
        const std::string& nameHex = f[12];
        l.crc = static_cast<std::uint32_t>(std::stoul(f[13]));
        const int alpha = std::stoi(f[14]);
        // The name comes as two hex digits a byte, so "4142" becomes "AB" and no byte of a name
        // can break up the row. A single digit left at the end is ignored.
        for (std::size_t i = 0; i + 1 < nameHex.size(); i += 2) {
            l.name += static_cast<char>(std::stoi(nameHex.substr(i, 2), nullptr, 16));
        }
        l.alphaChecked = alpha != 0;
        current->layers.push_back(l);
    }
}

// The size in decimal, a dash and the CRC in eight hex digits, so a renamed file keeps its
// expectations. The longest key has 20 + 1 + 8 characters and its terminator, 30 of the 40 bytes.
// The table has to spell its keys the same way.
std::string ContentKey(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    char key[40];
    std::snprintf(key, sizeof key, "%zu-%08x", bytes.size(), Crc32(bytes.data(), bytes.size()));
    return key;
}

// Expectations for the files the table does not know, from psd-tools
// itself, so that any folder of files is checked rather than passed over.
void AskPsdTools(const std::vector<fs::path>& files, std::map<std::string, Expected>& all)
{
    if (files.empty()) return;
    const fs::path list = fs::temp_directory_path() / "zqpsd_corpus_expected.tsv";
    std::string command = std::string(ZQPSD_PYTHON) + " " + ZQPSD_MAKE_EXPECTED;
    // The quotes keep a path with spaces in one piece for the shell.
    for (const fs::path& file : files) command += " '" + file.string() + "'";
    command += " > '" + list.string() + "' 2>/dev/null";
    // A failure here is reported but fails no test: the files stay without an expectation and are
    // only opened and decoded.
    if (std::system(command.c_str()) != 0) {
        std::printf("psd-tools could not be asked about %zu files\n", files.size());
        return;
    }
    std::ifstream in(list);
    LoadExpected(in, all);
    fs::remove(list);
}

// Decodes one image, index -1 being the composite, and returns the CRC of its pixels. The CRC is
// computed even if decoding failed, so callers check the status as well.
std::uint32_t DecodeCrc(std::int32_t index, const RECT& bounds, bool alphaChecked,
                        std::int32_t* status)
{
    const std::int64_t w = ZqPsd_RectWidth(&bounds);
    const std::int64_t h = ZqPsd_RectHeight(&bounds);
    // Four bytes a pixel: 10 by 5 gives 200. Bounds without area give 0, and so a CRC of 0.
    const std::size_t size = w > 0 && h > 0 ? static_cast<std::size_t>(4 * w * h) : 0;
    // The extra byte keeps data() from being null for an empty image. The library is told the size
    // without it.
    std::vector<std::uint8_t> pixels(size + 1);
    RECT rect{};
    *status = ZqPsdLoad_GetImage(index, pixels.data(), static_cast<std::uint32_t>(size), &rect);
    if (!alphaChecked) {
        // Alpha is the fourth byte of each pixel. Clearing it leaves only the colours to be
        // compared.
        for (std::size_t i = 3; i < size; i += 4) pixels[i] = 0;
    }
    return Crc32(pixels.data(), size);
}

TEST(Corpus, EveryFileOpensDecodesOrIsRefusedAsExpected)
{
    const fs::path corpus(zqtest::CorpusDir());
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    std::map<std::string, Expected> expected;
    std::ifstream table(ZQPSD_CORPUS_EXPECTED);
    LoadExpected(table, expected);
    // Stops the test if the table is missing or unreadable, as otherwise nothing would be
    // compared.
    ASSERT_FALSE(expected.empty());

    std::vector<fs::path> files;
    std::vector<fs::path> unknown;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".psd" && extension != ".PSD" && extension != ".psb") continue;
        files.push_back(entry.path());
        if (expected.count(ContentKey(entry.path())) == 0) unknown.push_back(entry.path());
    }
    // Has to come before the loop below, which looks its expectations up in the same map.
    AskPsdTools(unknown, expected);

    int opened = 0;
    for (const fs::path& path : files) {
        const std::string file = path.filename().string();
        SCOPED_TRACE(file);
        const std::int32_t status = ZqPsdLoad_Open(path.string().c_str(), 30001, nullptr);
        const auto found = expected.find(ContentKey(path));
        if (found == expected.end() || found->second.status < 0) {
            // No independent expectation: it must simply not crash.
            if (status == ZQPSD_OK) {
                for (std::int32_t i = -1; i < ZqPsdLoad_GetLayerCount(); ++i) {
                    std::int32_t ignored;
                    DecodeCrc(i, Info(i).bounds, true, &ignored);
                }
            }
            ZqPsdLoad_Close();
            continue;
        }
        const Expected& e = found->second;
        ASSERT_EQ(status, e.status);
        // A file refused as expected has nothing to decode.
        if (status != ZQPSD_OK) continue;
        ++opened;

        const PsdLayerInfo composite = Info(-1);
        EXPECT_EQ(static_cast<std::uint32_t>(composite.bounds.right), e.width);
        EXPECT_EQ(static_cast<std::uint32_t>(composite.bounds.bottom), e.height);
        std::int32_t decoded;
        EXPECT_EQ(DecodeCrc(-1, composite.bounds, true, &decoded), e.compositeCrc);
        EXPECT_EQ(decoded, ZQPSD_OK);

        // An assertion, not an expectation, because the loop goes by the expected count and asks
        // the reader for each of those indices.
        ASSERT_EQ(ZqPsdLoad_GetLayerCount(), static_cast<std::int32_t>(e.layers.size()));
        for (std::size_t i = 0; i < e.layers.size(); ++i) {
            SCOPED_TRACE("layer " + std::to_string(i));
            const ExpectedLayer& l = e.layers[i];
            const PsdLayerInfo info = Info(static_cast<std::int32_t>(i));
            EXPECT_EQ(info.bounds.left, l.bounds.left);
            EXPECT_EQ(info.bounds.top, l.bounds.top);
            EXPECT_EQ(info.bounds.right, l.bounds.right);
            EXPECT_EQ(info.bounds.bottom, l.bounds.bottom);
            EXPECT_EQ(info.visible, l.visible);
            // The length is given so that exactly the four bytes of the key are compared, with no
            // need of a terminator.
            EXPECT_EQ(std::string(info.blendMode, 4), l.blend);
            EXPECT_EQ(info.opacity, l.opacity);
            EXPECT_EQ(info.maskEnabled, l.mask);
            EXPECT_EQ(info.groupId, l.group);
            EXPECT_EQ(std::string(info.name), l.name);
            EXPECT_EQ(
                DecodeCrc(static_cast<std::int32_t>(i), info.bounds, l.alphaChecked, &decoded),
                l.crc);
            EXPECT_EQ(decoded, ZQPSD_OK);
        }
        ZqPsdLoad_Close();
    }
    // Most real-world files are the legacy reader's kind.
    EXPECT_GT(opened, static_cast<int>(files.size()) / 2);
}

}  // namespace
