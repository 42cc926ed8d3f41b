// The zqpsd tool never leaves a half-made file: a failed create keeps the old
// document byte for byte, a failed extract leaves nothing of its own, and a
// stopped run removes its temporary files.
#include "tool_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace zqtest;

namespace {

// A shell prefix that limits the size of every file the tool writes to
// blocks x 512 bytes; writes beyond it fail with EFBIG, as a full disk fails
// them with ENOSPC.
std::string FileSizeLimit(int blocks)
{
    return "ulimit -f " + std::to_string(blocks) + ";";
}

// The 64 x 64 noise layer of the broken document as a PNG, some 16 kB.
fs::path NoisePng(const fs::path& work)
{
    const fs::path broken = MakeDocumentWithBrokenLayer(work);
    const fs::path out = work / "noise";
    EXPECT_EQ(0, Tool(work, {"extract", broken.string(), out.string(), "--layer", "2"}).exitCode);
    return out / "layer-002-noise.png";
}

TEST(ZqpsdCreateSafety, AFailedWriteKeepsTheOldDocument)
{
    const fs::path work = WorkDir();
    const fs::path noise = NoisePng(work);
    const fs::path docs = work / "docs";
    fs::create_directories(docs);
    const fs::path target = docs / "doc.psd";
    const fs::path png = SamplePngs(work);
    ASSERT_EQ(0, Tool(work, {"create", target.string(), (png / "sun.png").string()}).exitCode);
    fs::permissions(target, fs::perms(0640));
    const auto before = Snapshot(docs);

    RunOptions limited;
    limited.shellPrefix = FileSizeLimit(8);
    const RunResult failed =
        Tool(work, {"create", target.string(), noise.string(), noise.string() + "@9,9"}, limited);
    EXPECT_EQ(1, failed.exitCode);
    EXPECT_EQ("zqpsd create: " + target.string() + ": File too large (status 312)\n", failed.err);
    EXPECT_TRUE(before == Snapshot(docs));  // the old file, and nothing else

    // The same through a symbolic link; on success the link stays, the file
    // it names is replaced and keeps its permissions.
    const fs::path link = work / "link.psd";
    fs::create_symlink(target, link);
    EXPECT_EQ(1, Tool(work, {"create", link.string(), noise.string()}, limited).exitCode);
    EXPECT_TRUE(before == Snapshot(docs));
    ASSERT_EQ(0, Tool(work, {"create", link.string(), noise.string()}).exitCode);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::perms(0640), fs::status(target).permissions() & fs::perms::mask);
    EXPECT_EQ(1u, Snapshot(docs).size());
    EXPECT_EQ(1u, ReadDocument(target).layers.size());
}

// A full file system, where one can be mounted without privileges: the
// tool runs in a user and mount namespace of its own on a 32 kB tmpfs.
TEST(ZqpsdCreateSafety, AFullDiskKeepsTheOldDocument)
{
    const fs::path work = WorkDir();
    if (std::system("unshare -rm sh -c 'mount -t tmpfs -o size=32k tmpfs /mnt' 2>/dev/null") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted in a namespace here";
    }
    const fs::path noise = NoisePng(work);
    const fs::path png = SamplePngs(work);
    const fs::path old = work / "old.psd";
    ASSERT_EQ(0, Tool(work, {"create", old.string(), (png / "sun.png").string()}).exitCode);

    const fs::path disk = work / "disk";
    fs::create_directories(disk);
    // Inside the namespace: mount, put the old document there, run create,
    // and report its exit status, its message and what the disk then holds.
    const std::string script =
        "mount -t tmpfs -o size=32k tmpfs " + Quote(disk.string()) + " && cp " +
        Quote(old.string()) + " " + Quote((disk / "doc.psd").string()) + " && " +
        Quote(ZQPSD_TOOL) + " create " + Quote((disk / "doc.psd").string()) + " " +
        Quote(noise.string()) + " " + Quote(noise.string() + "@9,9") +
        " 2>&1; echo \"exit $?\"; ls -A " + Quote(disk.string()) + "; cmp " + Quote(old.string()) +
        " " + Quote((disk / "doc.psd").string()) + " && echo same";
    const RunResult result = RunProgram(work, "unshare", {"-rm", "sh", "-c", script});
    EXPECT_EQ("zqpsd create: " + (disk / "doc.psd").string() +
                  ": No space left on device (status 312)\nexit 1\ndoc.psd\nsame\n",
              result.out)
        << result.err;
}

TEST(ZqpsdCreateSafety, DevicesAreWrittenNotReplaced)
{
    const fs::path work = WorkDir();
    const fs::path device = work / "full";
    // A node of the kernel's "full" device, where every write fails with
    // ENOSPC; a broken tool would replace only this node.
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "cannot make a device node here";
    }
    const fs::path png = SamplePngs(work);
    const RunResult result = Tool(work, {"create", device.string(), (png / "sun.png").string()});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("zqpsd create: " + device.string() + ": No space left on device (status 312)\n",
              result.err);
    EXPECT_EQ(fs::file_type::character, fs::symlink_status(device).type());
    fs::remove(device);  // the node in the work folder, not /dev/full
}

TEST(ZqpsdExtractSafety, AFailedExtractLeavesNothingOfItsOwn)
{
    const fs::path work = WorkDir();
    const fs::path broken = MakeDocumentWithBrokenLayer(work);

    // A new folder, and the one above it, go again.
    const fs::path fresh = work / "new" / "out";
    const RunResult failed = Tool(work, {"extract", broken.string(), fresh.string(), "--jobs=3"});
    EXPECT_EQ(1, failed.exitCode);
    EXPECT_EQ("zqpsd extract: " + broken.string() +
                  ": layer 1: run-length data does not fit its rows (status 310)\n",
              failed.err);
    EXPECT_FALSE(fs::exists(work / "new"));

    // A folder of an earlier extract stays as it was, to the byte.
    const fs::path used = work / "used";
    ASSERT_EQ(0, Tool(work, {"extract", MakeSource(work, false).string(), used.string()}).exitCode);
    const auto before = Snapshot(used);
    EXPECT_EQ(1, Tool(work, {"extract", broken.string(), used.string()}).exitCode);
    EXPECT_TRUE(before == Snapshot(used));

    // A write that fails half-way leaves no truncated PNG.
    RunOptions limited;
    limited.shellPrefix = FileSizeLimit(8);
    const RunResult full =
        Tool(work, {"extract", broken.string(), fresh.string(), "--layer", "2"}, limited);
    EXPECT_EQ(1, full.exitCode);
    EXPECT_EQ("zqpsd extract: " + (fresh / "layer-002-noise.png").string() + ": File too large\n",
              full.err);
    EXPECT_FALSE(fs::exists(work / "new"));
    EXPECT_EQ(
        1, Tool(work, {"extract", broken.string(), used.string(), "--layer=2"}, limited).exitCode);
    EXPECT_TRUE(before == Snapshot(used));
}

TEST(ZqpsdExtractSafety, KeepGoingRecordsEachFailure)
{
    const fs::path work = WorkDir();
    const fs::path broken = MakeDocumentWithBrokenLayer(work);
    const fs::path out = work / "out";
    RunOptions limited;
    limited.shellPrefix = FileSizeLimit(8);
    const RunResult result =
        Tool(work, {"extract", broken.string(), out.string(), "--keep-going"}, limited);
    EXPECT_EQ(1, result.exitCode);
    EXPECT_NE(std::string::npos, result.err.find("layer 1: run-length data does not fit its rows "
                                                 "(status 310)\n"))
        << result.err;
    EXPECT_NE(std::string::npos, result.err.find("layer-002-noise.png: File too large\n"))
        << result.err;

    const zqtool::Json manifest = zqtool::ParseJson(ReadText(out / "manifest.json"));
    const auto& layers = manifest.at("layers");
    ASSERT_EQ(3u, layers.size());
    EXPECT_EQ("layer-000-flat.png", layers[0].at("file").get<std::string>());
    EXPECT_TRUE(layers[1].at("file").is_null());
    EXPECT_EQ(310, layers[1].at("error").at("status").get<std::int64_t>());
    EXPECT_EQ("run-length data does not fit its rows",
              layers[1].at("error").at("message").get<std::string>());
    EXPECT_TRUE(layers[2].at("file").is_null());
    EXPECT_TRUE(layers[2].at("error").at("status").is_null());
    EXPECT_EQ("composite.png", manifest.at("composite").at("file").get<std::string>());
    std::vector<std::string> names;
    for (const auto& [name, contents] : Snapshot(out)) names.push_back(name);
    EXPECT_EQ((std::vector<std::string>{"composite.png", "layer-000-flat.png", "manifest.json"}),
              names);

    // A layer that did not extract cannot be rebuilt.
    const RunResult rebuilt = Tool(work, {"create", (work / "again.psd").string(), "--manifest",
                                          (out / "manifest.json").string()});
    EXPECT_EQ(1, rebuilt.exitCode);
    EXPECT_NE(std::string::npos, rebuilt.err.find("layer 1: it was not extracted")) << rebuilt.err;
    EXPECT_FALSE(fs::exists(work / "again.psd"));
}

// Extracting into a folder used before removes the PNGs of its previous
// manifest that the new run did not write, and nothing else.
TEST(ZqpsdExtractSafety, StalePngsOfTheLastRunGo)
{
    const fs::path work = WorkDir();
    const fs::path source = MakeSource(work, false);
    const fs::path out = work / "out";
    ASSERT_EQ(0, Tool(work, {"extract", source.string(), out.string()}).exitCode);
    WriteText(out / "notes.txt", "mine");
    WriteText(out / "layer-009-mine.png", "mine too");
    ASSERT_EQ(0, Tool(work, {"extract", source.string(), out.string(), "--layer", "0"}).exitCode);
    std::vector<std::string> names;
    for (const auto& [name, contents] : Snapshot(out)) names.push_back(name);
    EXPECT_EQ((std::vector<std::string>{"composite.png", "layer-000-sky.png", "layer-009-mine.png",
                                        "manifest.json", "notes.txt"}),
              names);
}

// SIGTERM while the tool copies standard input removes the copy, and the
// tool ends by the signal.
TEST(ZqpsdSignals, AStoppedRunRemovesItsTemporaryFiles)
{
    const fs::path work = WorkDir();
    const fs::path tmp = work / "tmp";
    fs::create_directories(tmp);
    const fs::path fifo = work / "fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const std::string script =
        "TMPDIR=" + Quote(tmp.string()) + " " + Quote(ZQPSD_TOOL) + " info - <" +
        Quote(fifo.string()) + " & pid=$!; exec 3>" + Quote(fifo.string()) +
        "; printf 8BPS >&3; n=0; while [ -z \"$(ls -A " + Quote(tmp.string()) +
        ")\" ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done; ls -A " + Quote(tmp.string()) +
        " | wc -l; kill -TERM $pid; wait $pid; echo \"exit $?\"; ls -A " + Quote(tmp.string()) +
        " | wc -l";
    const RunResult result = RunProgram(work, "sh", {"-c", script});
    EXPECT_EQ("1\nexit 143\n0\n", result.out) << result.err;
}

}  // namespace
