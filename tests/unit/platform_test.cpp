// The POSIX side of the platform layer: the rectangle operations give the
// Win32 results, and the sharing rules between readers and writers hold.
#include "platform/file.h"
#include "platform/rect.h"
#include "support/temp_file.h"

#include <gtest/gtest.h>

namespace {

using zq::platform::FileAccess;

struct IntersectCase {
    zq::Rect a, b, expected;
    bool overlaps;
};

TEST(Rect, IntersectLikeWin32)
{
    const IntersectCase cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}, true},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}, false},  // touching edges
        {{0, 0, 10, 10}, {2, 2, 2, 8}, {0, 0, 0, 0}, false},     // empty operand
        {{5, 5, 0, 0}, {0, 0, 10, 10}, {0, 0, 0, 0}, false},     // inverted operand
        {{-5, -5, 5, 5}, {-10, 0, 0, 10}, {-5, 0, 0, 5}, true},
    };
    for (const IntersectCase& c : cases) {
        zq::Rect out{1, 2, 3, 4};
        EXPECT_EQ(zq::platform::IntersectRect(&out, &c.a, &c.b), c.overlaps);
        EXPECT_EQ(out.left, c.expected.left);
        EXPECT_EQ(out.top, c.expected.top);
        EXPECT_EQ(out.right, c.expected.right);
        EXPECT_EQ(out.bottom, c.expected.bottom);
    }
    zq::Rect r;
    zq::platform::SetRect(&r, INT32_MAX, 0, 1, 2);
    zq::platform::OffsetRect(&r, 1, -3);  // wraps as Win32 does
    EXPECT_EQ(r.left, INT32_MIN);
    EXPECT_EQ(r.top, -3);
    EXPECT_EQ(r.right, 2);
}

TEST(FileSharing, ReadersShareAndWritersDoNotTruncateAHeldFile)
{
    zqtest::TempFile file(zqtest::Bytes(100, 7));
    const auto reader = zq::platform::OpenFile(file.path(), FileAccess::ReadShared);
    ASSERT_NE(reader, zq::platform::kInvalidFile);
    const auto second = zq::platform::OpenFile(file.path(), FileAccess::ReadShared);
    EXPECT_NE(second, zq::platform::kInvalidFile);
    EXPECT_EQ(zq::platform::OpenFile(file.path(), FileAccess::CreateReadWrite),
              zq::platform::kInvalidFile);
    EXPECT_EQ(file.Read().size(), 100u);  // not truncated
    zq::platform::CloseFile(second);
    zq::platform::CloseFile(reader);

    // Without readers, two writers of one file are allowed, and the file is
    // emptied at once.
    const auto writer = zq::platform::OpenFile(file.path(), FileAccess::CreateReadWrite);
    ASSERT_NE(writer, zq::platform::kInvalidFile);
    const auto writer2 = zq::platform::OpenFile(file.path(), FileAccess::CreateReadWrite);
    EXPECT_NE(writer2, zq::platform::kInvalidFile);
    EXPECT_TRUE(file.Read().empty());
    zq::platform::CloseFile(writer2);
    zq::platform::CloseFile(writer);
}

}  // namespace
