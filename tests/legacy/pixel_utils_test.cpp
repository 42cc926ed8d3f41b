// Under-scan and minimize through the exported C interface, under both names
// of each function: results compared pixel by pixel with the image before the
// call, including the bytes after the packed result.
#include "zqpsd.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Used in failure messages. Four 32-bit numbers of up to 11 characters, 8 of punctuation and the
// final zero make 53, which fits the buffer.
std::string ToString(const RECT& r)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%d, %d, %d, %d)", static_cast<int>(r.left),
                  static_cast<int>(r.top), static_cast<int>(r.right), static_cast<int>(r.bottom));
    return text;
}

// Coordinates are those of the document, not of the image: in an image that starts at (100, 200),
// the point (103, 207) is column 3 of row 7.
struct Point {
    int x, y;
    std::uint8_t alpha;
};

// An image whose every pixel tells where it came from: blue and green are its
// document column and row, red mixes both, alpha comes from the caller.
struct Image {
    RECT rect;
    std::vector<std::uint8_t> bytes;

    Image(RECT r, std::uint8_t background, const std::vector<Point>& alphas = {}) : rect(r)
    {
        const std::int64_t w = ZqPsd_RectWidth(&r), h = ZqPsd_RectHeight(&r);
        // An image without pixels gets 16 filler bytes, so the call receives a real buffer and a
        // stray write into it shows up. Both sides are tested because two negative ones would
        // multiply to a positive size.
        bytes.assign(w > 0 && h > 0 ? static_cast<std::size_t>(w * h * 4) : 16, 0xA5);
        for (std::int64_t y = 0; y < h; ++y) {
            for (std::int64_t x = 0; x < w; ++x) {
                std::uint8_t* p = &bytes[static_cast<std::size_t>((y * w + x) * 4)];
                // The casts wrap modulo 256, so column -10 is stored as 246. Pixels stay distinct
                // as long as an image is at most 256 wide and high, which holds for the images
                // here.
                p[0] = static_cast<std::uint8_t>(r.left + x);
                p[1] = static_cast<std::uint8_t>(r.top + y);
                p[2] = static_cast<std::uint8_t>((r.left + x) * 7 + (r.top + y) * 13);
                p[3] = background;
            }
        }
        // Single pixels override the background alpha and have to lie inside the rectangle. For
        // the point (103, 207) above, in an image 10 wide, the pixel is 7 * 10 + 3 = 73 and its
        // alpha is byte 295.
        for (const Point& a : alphas) {
            bytes[static_cast<std::size_t>(((a.y - r.top) * w + (a.x - r.left)) * 4 + 3)] = a.alpha;
        }
    }

    // The position must lie inside the rectangle; nothing checks it here.
    const std::uint8_t* At(int x, int y) const
    {
        return &bytes[static_cast<std::size_t>(
            ((y - rect.top) * ZqPsd_RectWidth(&rect) + (x - rect.left)) * 4)];
    }
};

// The buffer after a call must start with the pixels of `result`, taken from
// `before` at the same document positions, and keep every later byte.
void ExpectPacked(const Image& before, const std::vector<std::uint8_t>& after, const RECT& result)
{
    // Runs on through both loops without a jump between rows, which is what demands rows packed at
    // the new width. For an empty or inverted result neither loop advances it, so the whole buffer
    // has to be unchanged. A failed ASSERT leaves only this helper, not the calling test.
    std::size_t offset = 0;
    for (int y = result.top; y < result.bottom; ++y) {
        for (int x = result.left; x < result.right; ++x, offset += 4) {
            ASSERT_EQ(0, std::memcmp(&after[offset], before.At(x, y), 4))
                << "pixel (" << x << ", " << y << ")";
        }
    }
    for (; offset < after.size(); ++offset) {
        ASSERT_EQ(after[offset], before.bytes[offset]) << "byte " << offset << " after the result";
    }
}

// Parameter 0 is the ZqPsd_ name, parameter 1 its ZqPsdLoad_ second name.
template <typename Fn>
std::string ExportName(const testing::TestParamInfo<Fn>& info)
{
    return info.index == 0 ? "ZqPsd" : "ZqPsdLoad";
}

using UnderScanFn = void(ZQPSD_CALL*)(void*, RECT*, const RECT*);
using MinimizeFn = void(ZQPSD_CALL*)(void*, RECT*);

struct UnderScanCase {
    const char* what;
    RECT image;
    RECT clip;
    RECT expected;
};

// The expected rectangle is the intersection, with right and bottom exclusive. For {100, 200, 110,
// 210} and {104, 203, 108, 220} the larger starts and smaller ends give {104, 203, 108, 210}. An
// image ending at column 8 shares nothing with a clip that starts there, and an empty intersection
// is expected as all zeros. The inverted image is the exception: it keeps its rectangle.
const UnderScanCase kUnderScanCases[] = {
    {"clip holds the whole image", {0, 0, 8, 6}, {-1, -1, 100, 100}, {0, 0, 8, 6}},
    {"clip equals the image", {3, 4, 11, 10}, {3, 4, 11, 10}, {3, 4, 11, 10}},
    {"image wholly outside", {0, 0, 8, 6}, {20, 20, 30, 30}, {0, 0, 0, 0}},
    {"image touching the clip edge", {0, 0, 8, 6}, {8, 0, 20, 6}, {0, 0, 0, 0}},
    {"empty clip", {0, 0, 8, 6}, {2, 2, 2, 5}, {0, 0, 0, 0}},
    {"image of width 0", {3, 3, 3, 9}, {0, 0, 50, 50}, {0, 0, 0, 0}},
    {"layer beyond the canvas on every side", {-10, -5, 90, 45}, {0, 0, 50, 30}, {0, 0, 50, 30}},
    {"offset image cut on three sides",
     {100, 200, 110, 210},
     {104, 203, 108, 220},
     {104, 203, 108, 210}},
    {"single column left", {-4, -4, 4, 4}, {3, -10, 40, 40}, {3, -4, 4, 4}},
    {"inverted image is left alone", {10, 10, 0, 0}, {0, 0, 50, 50}, {10, 10, 0, 0}},
};

// The parameter is the function itself, so each test body runs once for each exported name.
class UnderScanTest : public testing::TestWithParam<UnderScanFn> {};

TEST_P(UnderScanTest, CutsInPlaceAndKeepsTheRest)
{
    for (const UnderScanCase& c : kUnderScanCases) {
        SCOPED_TRACE(c.what);
        const Image before(c.image, 255);
        // The call works in place, so it gets a copy and the original stays available for the
        // comparison.
        std::vector<std::uint8_t> buffer = before.bytes;
        RECT rect = c.image;
        const RECT clip = c.clip;
        GetParam()(buffer.data(), &rect, &clip);
        EXPECT_TRUE(rect == c.expected) << ToString(rect);
        // The clip is input only and must come back unchanged.
        EXPECT_TRUE(clip == c.clip);
        ExpectPacked(before, buffer, rect);
    }
}

// Checks the first and last row against offsets worked out by hand, independently of Image::At.
// The image is 100 pixels wide and starts at (-10, -5), so canvas position (0, 0) is its column 10
// in row 5, and result row 29 comes from image row 34.
TEST_P(UnderScanTest, LayerCutToCanvasStartsAtItsFifthRowAndTenthColumn)
{
    const Image before({-10, -5, 90, 45}, 255);
    std::vector<std::uint8_t> buffer = before.bytes;
    RECT rect = before.rect;
    const RECT canvas{0, 0, 50, 30};
    GetParam()(buffer.data(), &rect, &canvas);
    // Row 0 of the result is image row 5 from column 10 on.
    EXPECT_EQ(0, std::memcmp(buffer.data(), &before.bytes[(5 * 100 + 10) * 4], 50 * 4));
    EXPECT_EQ(0, std::memcmp(&buffer[29 * 50 * 4], &before.bytes[(34 * 100 + 10) * 4], 50 * 4));
}

INSTANTIATE_TEST_SUITE_P(BothNames, UnderScanTest,
                         testing::Values(&ZqPsd_UnderScan, &ZqPsdLoad_UnderScan),
                         ExportName<UnderScanFn>);

struct MinimizeCase {
    const char* what;
    RECT image;
    std::uint8_t background;
    std::vector<Point> alphas;
    RECT expected;
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<MinimizeCase>& MinimizeCases()
{
    // Alpha 2 and above counts as content. The image is trimmed only if the content spans at least
    // two columns and two rows; otherwise the rectangle stays whole, as for the single pixel. In
    // the case with different rows the content lies at (-1, -4), (-4, -2) and (1, 0): the minima
    // are -4 and -4, the maxima 1 and 0, and the exclusive ends give {-4, -4, 2, 1}. Its
    // background of alpha 1 does not count.
    static const std::vector<MinimizeCase> cases = {
        {"fully transparent, alpha 0 and 1",
         {0, 0, 10, 10},
         0,
         {{2, 2, 1}, {7, 8, 1}, {0, 9, 1}},
         {0, 0, 10, 10}},
        {"opaque content touching all four edges", {0, 0, 10, 10}, 255, {}, {0, 0, 10, 10}},
        {"content in one full column",
         {0, 0, 4, 3},
         0,
         {{2, 0, 255}, {2, 1, 255}, {2, 2, 255}},
         {0, 0, 4, 3}},
        {"content in one row", {0, 0, 6, 5}, 0, {{1, 3, 9}, {4, 3, 200}}, {0, 0, 6, 5}},
        {"a single content pixel", {0, 0, 6, 5}, 0, {{3, 2, 255}}, {0, 0, 6, 5}},
        {"a 2 x 2 block",
         {0, 0, 10, 10},
         0,
         {{3, 7, 255}, {4, 7, 255}, {3, 8, 255}, {4, 8, 255}},
         {3, 7, 5, 9}},
        {"a 2 x 2 block of an offset image",
         {100, 200, 110, 210},
         0,
         {{103, 207, 255}, {104, 207, 255}, {103, 208, 255}, {104, 208, 255}},
         {103, 207, 105, 209}},
        {"alpha 2 is content, alpha 1 is not",
         {0, 0, 10, 10},
         0,
         {{3, 7, 2}, {4, 8, 2}, {0, 0, 1}, {9, 9, 1}},
         {3, 7, 5, 9}},
        {"bounds gathered from different rows",
         {-5, -5, 5, 5},
         1,
         {{-1, -4, 80}, {-4, -2, 80}, {1, 0, 80}},
         {-4, -4, 2, 1}},
        {"negative coordinates",
         {-20, -20, -10, -10},
         0,
         {{-18, -17, 255}, {-12, -11, 3}},
         {-18, -17, -11, -10}},
        {"image of width 0", {4, 4, 4, 8}, 0, {}, {4, 4, 4, 8}},
        {"image of height 0", {4, 4, 9, 4}, 0, {}, {4, 4, 9, 4}},
        {"inverted image", {10, 10, 0, 0}, 0, {}, {10, 10, 0, 0}},
    };
    return cases;
}

class MinimizeTest : public testing::TestWithParam<MinimizeFn> {};

TEST_P(MinimizeTest, TrimsInPlaceAndKeepsTheRest)
{
    for (const MinimizeCase& c : MinimizeCases()) {
        SCOPED_TRACE(c.what);
        const Image before(c.image, c.background, c.alphas);
        std::vector<std::uint8_t> buffer = before.bytes;
        RECT rect = c.image;
        GetParam()(buffer.data(), &rect);
        EXPECT_TRUE(rect == c.expected) << ToString(rect);
        // An image that is not trimmed must come back byte for byte, including the filler bytes of
        // one without pixels.
        if (rect == c.image) {
            EXPECT_EQ(buffer, before.bytes);
        } else {
            ExpectPacked(before, buffer, rect);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothNames, MinimizeTest,
                         testing::Values(&ZqPsd_Minimize, &ZqPsdLoad_Minimize),
                         ExportName<MinimizeFn>);

// The bounds of sparse random content, found by visiting every pixel, against
// the trimmed rectangle.
TEST(MinimizeRandom, MatchesABoundsScanOfEveryPixel)
{
    // The fixed seed gives the same images on every run, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        // Sides run from 1 to 40 and the origin from -100 to 99. The modulo is taken while the
        // value is still unsigned, so the results cannot turn negative before the subtraction.
        const int w = 1 + static_cast<int>(random() % 40), h = 1 + static_cast<int>(random() % 40);
        const int left = static_cast<int>(random() % 200) - 100;
        const int top = static_cast<int>(random() % 200) - 100;
        std::vector<Point> alphas;
        // Zero to five points, so wholly transparent images occur as well.
        const int count = static_cast<int>(random() % 6);
        for (int i = 0; i < count; ++i) {
            // Alphas from 0 to 3 fall on both sides of the threshold of 2. Two points may hit the
            // same pixel, where the later one wins; the scan below therefore reads the finished
            // image and not this list.
            alphas.push_back({left + static_cast<int>(random() % w),
                              top + static_cast<int>(random() % h),
                              static_cast<std::uint8_t>(random() % 4)});
        }
        const Image before({left, top, left + w, top + h}, 0, alphas);
        // The starting values lie beyond any coordinate used here. If maxX is still INT32_MIN
        // after the scan, no content was found.
        int minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
        for (int y = top; y < top + h; ++y) {
            for (int x = left; x < left + w; ++x) {
                if (before.At(x, y)[3] < 2) continue;
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
        }
        // Mirrors the rule of the fixed cases: content in a single column or row, or none, leaves
        // the rectangle as it was. The + 1 turns the last content column and row into exclusive
        // ends.
        const bool trims = maxX != INT32_MIN && maxX > minX && maxY > minY;
        const RECT expected = trims ? RECT{minX, minY, maxX + 1, maxY + 1} : before.rect;

        std::vector<std::uint8_t> buffer = before.bytes;
        RECT rect = before.rect;
        ZqPsd_Minimize(buffer.data(), &rect);
        ASSERT_TRUE(rect == expected) << "round " << round << ": " << ToString(rect);
        ExpectPacked(before, buffer, rect);
    }
}

}  // namespace
