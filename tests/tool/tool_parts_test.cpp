// Parts of the zqpsd tool on their own: the layer argument grammar of
// `create` and the JSON reader of its manifests.
#include "json.h"
#include "layer_argument.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace {

// One argument and its outcome. When problem is set the loop goes on to the next row after
// checking it, so the fields that follow are fillers.
struct SpecCase {
    const char* text;
    const char* problem;  // a part of the reason, or nullptr when it parses
    const char* path;
    int x, y;
    const char* name;
    bool hidden;
    int opacity;
    const char* blend;
};

TEST(ZqpsdLayerSpec, Grammar)
{
    // The only files that exist for the parser, so the test needs no disk. b.png is not among
    // them, yet its rows parse: a path need not exist.
    const std::set<std::string> files{"12:30.png", "odd@3", "odd@3:hidden", "a.png"};
    const auto exists = [&](const std::string& path) { return files.count(path) > 0; };
    // A text that as a whole names an existing file is that path, so "odd@3:hidden" is a file and
    // not hidden, while "odd@3:hidden:hidden" is "odd@3" with the option set. A name may hold a
    // colon, as "x:y" does, but ends where an option follows: "name=a:hidden" gives "a". 40% of
    // 255 is 102, and the key "mul" is padded to four characters.
    const SpecCase cases[] = {
        {"a.png", nullptr, "a.png", 0, 0, nullptr, false, 255, "norm"},
        {"b.png@-3,40", nullptr, "b.png", -3, 40, nullptr, false, 255, "norm"},
        {"b.png@1,2:hidden:opacity=40%:blend=mul:name=x:y", nullptr, "b.png", 1, 2, "x:y", true,
         102, "mul "},
        {"b.png:name=a:hidden", nullptr, "b.png", 0, 0, "a", true, 255, "norm"},
        {"d@x/b.png:opacity=7", nullptr, "d@x/b.png", 0, 0, nullptr, false, 7, "norm"},
        {"12:30.png:blend=scrn", nullptr, "12:30.png", 0, 0, nullptr, false, 255, "scrn"},
        {"odd@3", nullptr, "odd@3", 0, 0, nullptr, false, 255, "norm"},
        {"odd@3:hidden", nullptr, "odd@3:hidden", 0, 0, nullptr, false, 255, "norm"},
        {"odd@3:hidden:hidden", nullptr, "odd@3", 0, 0, nullptr, true, 255, "norm"},
        {"b.png@3", "'@3' is not a position", nullptr, 0, 0, nullptr, false, 0, nullptr},
        {"b.png@1,2,3", "'@1,2,3' is not a position", nullptr, 0, 0, nullptr, false, 0, nullptr},
        {"b.png@1,99999999999", "is not a position", nullptr, 0, 0, nullptr, false, 0, nullptr},
        {"b.png:frob", "unknown option ':frob'", nullptr, 0, 0, nullptr, false, 0, nullptr},
        {"a.png:frob", "unknown option ':frob'", nullptr, 0, 0, nullptr, false, 0, nullptr},
        {"b.png:opacity=101%", "':opacity=101%'", nullptr, 0, 0, nullptr, false, 0, nullptr},
        {"b.png:blend=Norm", "unknown blend mode key 'Norm'", nullptr, 0, 0, nullptr, false, 0,
         nullptr},
        {":hidden", "no PNG file named", nullptr, 0, 0, nullptr, false, 0, nullptr},
        {"@1,2", "no PNG file named", nullptr, 0, 0, nullptr, false, 0, nullptr},
    };
    for (const SpecCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Fresh for each row, since whatever the text does not mention is compared with its
        // default.
        zqtool::LayerArgument argument;
        const auto problem = zqtool::ParseLayerArgument(c.text, argument, exists);
        if (c.problem != nullptr) {
            ASSERT_TRUE(problem.has_value());
            EXPECT_NE(std::string::npos, problem->find(c.problem)) << *problem;
            continue;
        }
        ASSERT_FALSE(problem.has_value()) << *problem;
        EXPECT_EQ(c.path, argument.path);
        EXPECT_EQ(c.x, argument.x);
        EXPECT_EQ(c.y, argument.y);
        EXPECT_EQ(c.name != nullptr, argument.name.has_value());
        // The EXPECT above does not stop the test, so a missing name must not be dereferenced
        // here.
        if (c.name != nullptr && argument.name) {
            EXPECT_EQ(c.name, *argument.name);
        }
        EXPECT_EQ(c.hidden, argument.hidden);
        EXPECT_EQ(c.opacity, argument.opacity);
        EXPECT_EQ(c.blend, argument.blendKey);
    }
}

TEST(ZqpsdJson, NamesTheFaultAndBoundsTheDepth)
{
    const zqtool::Json value = zqtool::ParseJson(
        " {\"a\": [1, -2, 3.5e1], \"s\": \"\\u00e9\\ud83d\\ude00\", \"big\": "
        "12345678901234567890} ");
    EXPECT_TRUE(zqtool::IsWholeNumber(value.at("a")[1]));
    // 3.5e1 equals 35, but a number written with a fraction or exponent does not count as whole.
    EXPECT_FALSE(zqtool::IsWholeNumber(value.at("a")[2]));
    EXPECT_FALSE(zqtool::IsWholeNumber(value.at("big")));  // beyond int64
    EXPECT_EQ("\xc3\xa9\xf0\x9f\x98\x80", value.at("s").get<std::string>());
    EXPECT_EQ(nullptr, zqtool::FindMember(value, "missing"));
    // Looking for a member in an array gives null, not an exception.
    EXPECT_EQ(nullptr, zqtool::FindMember(value.at("a"), "a"));

    const std::pair<std::string, const char*> faults[] = {
        {"[1,]", "parse error at line 1, column 4"},
        {"[1]\n x", "parse error at line 2, column 2"},
        {"\"\\ud800\"", "surrogate"},
        {std::string(65, '[') + std::string(65, ']'), "nested more than 64 deep"},
    };
    for (const auto& [text, fault] : faults) {
        SCOPED_TRACE(text);
        try {
            zqtool::ParseJson(text);
            ADD_FAILURE() << "no fault found";
        } catch (const zqtool::JsonError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(fault)) << e.what();
            // The JSON library's own exception prefix must not reach the user.
            EXPECT_EQ(std::string::npos, std::string(e.what()).find("json.exception")) << e.what();
        }
    }
    // Exactly 64 levels still parse; together with the row of 65 this pins the limit.
    EXPECT_NO_THROW(zqtool::ParseJson(std::string(64, '[') + std::string(64, ']')));
}

}  // namespace
