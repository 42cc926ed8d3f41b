// Descriptor trees: every kind of value, what a cut or hostile block gives,
// and every descriptor block of the real-world files.
#include "blocks/descriptor.h"

#include "common/error.h"
#include "document/document.h"
#include "support/corpus.h"
#include "support/descriptor_bytes.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using zq::blocks::Descriptor;
using zq::blocks::ParseDescriptor;
using Type = zq::blocks::DescriptorValue::Type;

using zqtest::DescriptorBytes;

// A colour fill's settings, with one value of every common kind.
std::vector<std::uint8_t> Sample()
{
    // The count must equal the number of keys written at this level, here seven.
    // ReadsEveryKindOfValue compares the bytes used with the whole size, so a count that is too
    // low fails there.
    DescriptorBytes d;
    d.Head("null", 7);
    d.Key("Clr ");
    d.Code("Objc");
    // The nested object's header and its three keys come straight after the type code. Once those
    // three are read, the next key belongs to the outer descriptor again.
    d.Head("RGBC", 3);
    for (const char* channel : {"Rd  ", "Grn ", "Bl  "}) {
        d.Key(channel);
        d.Code("doub");
        // Red gets a value of its own, so a reader that mixes up the channels is noticed.
        d.out.F64(channel[0] == 'R' ? 255.0 : 12.5);
    }
    d.Key("Opct");
    d.Code("UntF");
    // A number with a unit carries the unit's code ahead of the double.
    d.Code("#Prc");
    d.out.F64(75);
    d.Key("enab");
    d.Code("bool");
    d.out.U8(1);
    d.Key("Md  ");
    d.Code("enum");
    // An enumerated value is two keys: first its type, then the value chosen.
    d.Key("BlnM");
    d.Key("Mltp");
    d.Key("Nm  ");
    d.Code("TEXT");
    d.Unicode(u"Ebene \u00e4");
    d.Key("Crv ");
    d.Code("VlLs");
    // List items have a type code but no key, so only their order tells them apart.
    d.out.U32(2);
    d.Code("long");
    d.out.I32(-3);
    d.Code("comp");
    // Too large for 32 bits, yet a power of two that a double holds exactly, which lets the test
    // compare it for equality.
    d.out.U64(1ull << 40);
    d.Key("artboardPresetName");  // a key longer than a code
    d.Code("tdta");
    d.out.U32(3);
    d.out.Bytes(reinterpret_cast<const std::uint8_t*>("abc"), 3);
    return d.out.Take();
}

TEST(Descriptor, ReadsEveryKindOfValue)
{
    const std::vector<std::uint8_t> bytes = Sample();
    std::size_t used = 0;
    const auto tree = ParseDescriptor(bytes, &used);
    ASSERT_TRUE(tree.has_value());
    // The parser has to report the full length, which shows that each value was read at its true
    // size.
    EXPECT_EQ(used, bytes.size());
    EXPECT_EQ(tree->classId, "null");
    const Descriptor* color = tree->Object("Clr ");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->classId, "RGBC");
    EXPECT_EQ(color->Number("Rd  ", -1), 255.0);
    EXPECT_EQ(color->Number("Bl  ", -1), 12.5);
    EXPECT_EQ(tree->Number("Opct", -1), 75.0);
    EXPECT_EQ(tree->UnitOf("Opct"), "#Prc");
    EXPECT_TRUE(tree->Flag("enab", false));
    EXPECT_EQ(tree->Enum("Md  "), "Mltp");
    EXPECT_EQ(tree->Find("Md  ")->enumType, "BlnM");
    // The text is stored as UTF-16 and comes back as UTF-8: U+00E4 becomes the two bytes C3 A4.
    // Enum serves for text values as well.
    EXPECT_EQ(tree->Enum("Nm  "), "Ebene \xc3\xa4");
    const Descriptor* list = tree->List("Crv ");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->values.size(), 2u);
    EXPECT_EQ(list->values[0].number, -3);
    EXPECT_EQ(list->values[1].number, static_cast<double>(1ull << 40));
    const Descriptor* raw = tree->Find("artboardPresetName");
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->type, Type::kRaw);
    EXPECT_EQ(std::string(raw->raw.begin(), raw->raw.end()), "abc");
    // Absent keys and keys of another type give the fallbacks.
    EXPECT_EQ(tree->Number("none", 7), 7);
    EXPECT_EQ(tree->Number("Nm  ", 7), 7);
    // Opct holds 75, which is not zero, but a number is not taken for a boolean, so the fallback
    // comes back.
    EXPECT_FALSE(tree->Flag("Opct", false));
    EXPECT_EQ(tree->Object("Opct"), nullptr);
}

TEST(Descriptor, RefusesWhatIsCutShortOrHostile)
{
    const std::vector<std::uint8_t> bytes = Sample();
    // Tries every proper prefix, from no bytes at all to one byte short. The last value is raw
    // data with a stated length, so even losing its final byte must be noticed.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_FALSE(ParseDescriptor(std::span(bytes.data(), size)).has_value()) << size;
    }

    // A type code the format does not have: what follows cannot be found.
    DescriptorBytes unknown;
    unknown.Head("null", 1);
    unknown.Key("what");
    unknown.Code("????");
    unknown.out.U32(0);
    EXPECT_FALSE(ParseDescriptor(unknown.out.Take()).has_value());

    // Descriptors nested deeper than any setting needs.
    DescriptorBytes deep;
    // Opens one level more than the limit, and the empty descriptor after the loop closes the
    // chain. The bytes are therefore complete, and only the depth can be the reason for refusal.
    for (int i = 0; i <= zq::blocks::kMaxDescriptorDepth; ++i) {
        deep.Head("null", 1);
        deep.Key("next");
        deep.Code("Objc");
    }
    deep.Head("null", 0);
    EXPECT_FALSE(ParseDescriptor(deep.out.Take()).has_value());

    // Counts far beyond the bytes reserve nothing and fail at the end.
    DescriptorBytes counts;
    // The bytes end right after the list's count, so reading its first item must fail.
    counts.Head("null", 0xFFFFFFFFu);
    counts.Key("list");
    counts.Code("VlLs");
    counts.out.U32(0xFFFFFFFFu);
    EXPECT_FALSE(ParseDescriptor(counts.out.Take()).has_value());

    // More values than a tree may hold: many booleans, each 13 bytes.
    DescriptorBytes many;
    // One value over the limit, with the bytes for all of them present, so the refusal can't come
    // from running out of data.
    const std::uint32_t count = zq::blocks::kMaxDescriptorValues + 1;
    many.Head("null", count);
    for (std::uint32_t i = 0; i < count; ++i) {
        many.Key("flag");
        many.Code("bool");
        many.out.U8(0);
    }
    EXPECT_FALSE(ParseDescriptor(many.out.Take()).has_value());
}

// The blocks of real files that hold a descriptor, and where it starts.
struct DescriptorBlock {
    // Compared by its first four bytes, so an entry must have at least four characters.
    const char* key;
    // With 4, parsing starts after the first four bytes of the block's data.
    std::size_t offset;  // the descriptor version's
};
constexpr DescriptorBlock kDescriptorBlocks[] = {
    {"SoCo", 0}, {"GdFl", 0}, {"PtFl", 0}, {"vibA", 0}, {"blwh", 0}, {"artb", 0},
    {"artd", 0}, {"abdd", 0}, {"vstk", 0}, {"lfx2", 4}, {"lmfx", 4}, {"cinf", 0},
};

TEST(Descriptor, ReadsEveryDescriptorBlockOfTheRealWorldFiles)
{
    const std::filesystem::path corpus = zqtest::CorpusDir();
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    int blocks = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".psd" && ext != ".psb") continue;
        std::unique_ptr<zq::CZqDocument> document;
        try {
            // A file that cannot be opened is skipped, as this test is about the blocks of
            // readable ones.
            document = std::make_unique<zq::CZqDocument>(entry.path().string().c_str());
        } catch (const zq::CZqError&) {
            continue;
        }
        for (const zq::model::Layer& layer : document->Model().layers) {
            for (const zq::model::TaggedBlock& block : layer.blocks) {
                for (const DescriptorBlock& known : kDescriptorBlocks) {
                    if (std::memcmp(block.key, known.key, 4) != 0) continue;
                    const std::vector<std::uint8_t> data = block.data.ToVector();
                    // Must come before the subspan below, whose behaviour is undefined when the
                    // offset lies beyond the data. A failure here ends the whole test.
                    ASSERT_GE(data.size(), known.offset);
                    const auto tree =
                        zq::blocks::ParseVersionedDescriptor(std::span(data).subspan(known.offset));
                    EXPECT_TRUE(tree.has_value()) << entry.path().filename() << " " << known.key;
                    // The keys in the table are all different, so a block is counted once at most.
                    ++blocks;
                }
            }
        }
    }
    RecordProperty("blocks", blocks);
    // Without this, a corpus in which no listed block was found would pass with nothing tested.
    EXPECT_GT(blocks, 0);
}

}  // namespace
