// Every error of the zqpsd tool says what happened, on one line that names
// the file: the system's reason, what the file turned out to be, the colour
// mode, depth or compression found, the valid layer range.
#include "support/psd_builder.h"
#include "tool_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zqtest;

namespace {

// One row of an error table. The args must start with the command, because ExpectErrors reads
// args[0] to build the prefix of the expected line.
struct ErrorCase {
    const char* what;
    std::vector<std::string> args;
    std::string message;  // the whole of standard error after "zqpsd COMMAND: "
};

fs::path WriteDocument(const fs::path& work, const std::string& name, const Document& doc)
{
    const fs::path path = work / name;
    WriteFile(path.string(), Build(doc));
    return path;
}

// A 4 x 2 document whose single layer covers it, so each plane is 8 samples. The compression code
// goes to channel 0 alone; alpha (-1) and the other two colours keep code 0, so a bad code can
// only show in that one channel.
Document OneLayer(std::uint16_t compression)
{
    Document doc;
    doc.width = 4;
    doc.height = 2;
    Layer layer;
    layer.bounds = {0, 0, 4, 2};
    layer.channels = {{-1, 0, Bytes(8, 255)},
                      {0, compression, Bytes(8, 1)},
                      {1, 0, Bytes(8, 2)},
                      {2, 0, Bytes(8, 3)}};
    // The ZIP codes get stored bytes of their own: a zlib header and then three bytes, too few
    // even for the four-byte checksum that ends a zlib stream, so inflating them has to fail.
    if (compression > 1) layer.channels[1].encoded = Bytes{0x78, 0x9C, 1, 2, 3};
    doc.layers = {layer};
    return doc;
}

// Compares the whole of standard error, newline included, so a second line or a stray warning
// fails the row too. The runner is a parameter so that the permission test can drop root and still
// use the same check.
void ExpectErrors(const fs::path& work, const std::vector<ErrorCase>& cases,
                  RunResult (*run)(const fs::path&, const std::vector<std::string>&))
{
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult result = run(work, c.args);
        EXPECT_EQ(1, result.exitCode);
        EXPECT_EQ("zqpsd " + c.args[0] + ": " + c.message + "\n", result.err);
    }
}

RunResult RunTool(const fs::path& work, const std::vector<std::string>& args)
{
    return Tool(work, args);
}

TEST(ZqpsdErrors, DocumentsThatCannotBeRead)
{
    const fs::path work = WorkDir();
    const fs::path png = SamplePngs(work) / "sky.png";
    const std::string missing = (work / "missing.psd").string();
    const fs::path empty = work / "empty.psd";
    WriteText(empty, "");
    // Repeatable noise: 251 is prime, so the bytes go through all of 0 to 250 before they repeat.
    // They begin 0, 138, 25, so the first is not the '8' of the signature.
    std::string noise(3000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7919 % 251);
    WriteText(work / "noise.psd", noise);

    // A document of one header field or one compression code changed.
    const auto changed = [&](const char* name, void (*change)(Document&)) {
        // Every call starts from a default Document, so the file differs from it only in what
        // change sets.
        Document d;
        change(d);
        return WriteDocument(work, name, d).string();
    };
    // Only the version says PSB; the lengths keep their PSD size. The 26-byte header and two empty
    // sections of 4 bytes each end at 34, and the 8-byte layer section length that a PSB has ends
    // at 42, with one byte of the 43 left.
    const std::string psb = changed("psb.psd", [](Document& d) { d.version = 2; });
    const std::string wide = changed("wide.psd", [](Document& d) { d.width = 40000; });
    const std::string zipComposite = changed("zipc.psd", [](Document& d) {
        d.compositeCompression = 2;
        d.compositeEncoded = Bytes{0x78, 0x9C, 1, 2, 3, 4};
    });
    const std::string zip = WriteDocument(work, "zip.psd", OneLayer(2)).string();
    const std::string layerless = changed("layerless.psd", [](Document&) {});
    const std::string source = MakeSource(work, false).string();
    // Shared by the four extract rows. None of them may create it, which the check after the table
    // relies on.
    const std::string out = (work / "out").string();

    // Rows about opening a file and its header use info, rows about planes and layer numbers use
    // extract. The two layer rows also cover both spellings of the option, with "=" and as a
    // separate argument.
    ExpectErrors(
        work,
        {
            {"missing", {"info", missing}, missing + ": No such file or directory (status 100)"},
            {"folder", {"info", work.string()}, work.string() + ": Is a directory (status 100)"},
            {"empty", {"info", empty.string()}, empty.string() + ": empty file (status 100)"},
            {"PNG",
             {"info", png.string()},
             png.string() + ": not a PSD file (no \"8BPS\" signature) (status 305)"},
            {"noise",
             {"info", (work / "noise.psd").string()},
             (work / "noise.psd").string() +
                 ": not a PSD file (no \"8BPS\" signature) (status 305)"},
            {"PSB whose lengths are PSD's",
             {"info", psb},
             psb + ": the file is truncated or points outside itself (byte 42 of 43) (status 303)"},
            {"size",
             {"info", wide},
             wide +
                 ": the document is 40000 x 1 pixels; the largest side read is 30001 (status 306)"},
            {"ZIP composite that does not inflate",
             {"extract", zipComposite, out},
             zipComposite + ": composite: ZIP data does not inflate to its plane (status 323)"},
            {"ZIP layer that does not inflate",
             {"extract", zip, out},
             zip + ": layer 0: ZIP data does not inflate to its plane (status 323)"},
            {"layer range",
             {"extract", source, out, "--layer=3"},
             source + ": layer 3: the document has 3 layers, numbered 0 to 2 (status 311)"},
            {"no layers",
             {"extract", layerless, out, "--layer", "0"},
             layerless + ": layer 0: the document has no layers (status 311)"},
        },
        RunTool);
    EXPECT_FALSE(fs::exists(out));
    // The ELF binary of the tool itself is no PSD file either.
    const RunResult elf = Tool(work, {"info", ZQPSD_TOOL});
    EXPECT_EQ(0u, elf.err.find("zqpsd info: " + std::string(ZQPSD_TOOL) + ": not a PSD file (no"))
        << elf.err;
}

TEST(ZqpsdErrors, FilesThatCreateCannotUse)
{
    const fs::path work = WorkDir();
    const fs::path png = SamplePngs(work) / "sky.png";
    const std::string source = MakeSource(work, false).string();
    const std::string none = (work / "none.png").string();
    WriteText(work / "empty.png", "");
    const std::string empty = (work / "empty.png").string();
    const std::string target = (work / "new.psd").string();
    const std::string nowhere = (work / "no" / "new.psd").string();
    const std::string fifo = (work / "fifo").string();
    // Opening a FIFO for writing normally blocks until a reader comes, and none does here, so the
    // tool has to refuse it by its type before such an open, or the test would hang.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const fs::path manifests = work / "manifests";
    fs::create_directories(manifests);
    // The closing brace stands where a value is expected, as character 13 of the line, which is
    // the column in the message.
    WriteText(manifests / "bad.json", "{\"layers\": [}");
    WriteText(manifests / "short.json", "{\"width\": 4}");
    // Valid JSON with empty bounds and an opacity over 255; the row expects the opacity to be the
    // one reported.
    WriteText(manifests / "typed.json", "{\"layers\": [{\"bounds\": {}, \"opacity\": 300}]}");
    const auto manifest = [&](const char* name) { return (manifests / name).string(); };

    ExpectErrors(
        work,
        {
            {"missing PNG", {"create", target, none}, none + ": No such file or directory"},
            {"not a PNG", {"create", target, source}, source + ": not a PNG file"},
            {"empty PNG", {"create", target, empty}, empty + ": empty file"},
            {"folder as PNG",
             {"create", target, work.string()},
             work.string() + ": Is a directory"},
            {"no folder",
             {"create", nowhere, png.string()},
             nowhere + ": cannot create: No such file or directory"},
            {"folder as output",
             {"create", work.string(), png.string()},
             work.string() + ": Is a directory"},
            {"FIFO as output",
             {"create", fifo, png.string()},
             fifo + ": a FIFO or socket, which cannot take a document; name a file or use '-'"},
            {"file as output folder",
             {"extract", source, png.string()},
             png.string() + ": Not a directory"},
            {"bad JSON",
             {"create", target, "--manifest", manifest("bad.json")},
             manifest("bad.json") + ": not a valid manifest: parse error at line 1, column 13: "
                                    "syntax error while parsing value - unexpected '}'; expected "
                                    "'[', '{', or a literal"},
            {"no layers",
             {"create", target, "--manifest", manifest("short.json")},
             manifest("short.json") + ": \"layers\" is missing"},
            {"bad opacity",
             {"create", target, "--manifest", manifest("typed.json")},
             manifest("typed.json") +
                 ": layer 0: \"opacity\" must be a whole number from 0 to 255"},
        },
        RunTool);
    // The rows with an unusable PNG or manifest all aim at this target, so a document left by any
    // of them shows here.
    EXPECT_FALSE(fs::exists(target));
}

// As an unprivileged user: root reads and writes whatever the permissions
// say.
RunResult RunUnprivileged(const fs::path& work, const std::vector<std::string>& args)
{
    if (::geteuid() != 0) return Tool(work, args);
    // setpriv runs whatever follows its options, so the tool and then its arguments come last. The
    // groups are cleared because root's supplementary groups could still give the new user access.
    std::vector<std::string> all{"--reuid=65534", "--regid=65534", "--clear-groups", ZQPSD_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(work, "setpriv", all);
}

TEST(ZqpsdErrors, PermissionDenied)
{
    // Permissions do not bind root, so without setpriv the expected refusals would not come. Other
    // users skip the probe and run the tool directly.
    if (::geteuid() == 0 && std::system("setpriv --reuid=65534 true 2>/dev/null") != 0) {
        GTEST_SKIP() << "running as root without setpriv";
    }
    const fs::path work = WorkDir();
    const std::string source = MakeSource(work, false).string();
    const fs::path png = work / "png" / "sky.png";
    fs::permissions(source, fs::perms::none);
    fs::permissions(png, fs::perms::none);
    const fs::path locked = work / "locked";
    fs::create_directories(locked);
    // 0555 lets the user list and enter the folder but not add to it, so the failure comes from
    // creating the new file.
    fs::permissions(locked, fs::perms(0555));
    const std::string target = (locked / "new.psd").string();
    const fs::path open = work / "open";
    fs::create_directories(open);
    // Writable by everyone, since root owns the folder when the tool runs as user 65534; this
    // leaves the PNG as the reason for the refusal.
    fs::permissions(open, fs::perms::all);

    ExpectErrors(work,
                 {
                     {"document", {"info", source}, source + ": Permission denied (status 100)"},
                     {"PNG",
                      {"create", (open / "x.psd").string(), png.string()},
                      png.string() + ": Permission denied"},
                     {"folder",
                      {"create", target, (work / "png" / "sun.png").string()},
                      target + ": cannot create: Permission denied"},
                 },
                 RunUnprivileged);
}

}  // namespace
