// The atomic document writer against what may already be at the path: a
// device, a FIFO, a symbolic link, a name near the longest a folder takes;
// and the order in which it makes the new file durable. fsync and rename
// are interposed here to record that order.
#include "support/temp_file.h"
#include "zqpsd_document.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// Guards both gCalls and gRecording, which the interposed functions and the test share.
std::mutex gCallsLock;
std::vector<std::string> gCalls;
// Set only around the write under test, so that calls made by other tests leave no entries.
bool gRecording = false;

void Record(const std::string& call)
{
    const std::lock_guard<std::mutex> hold(gCallsLock);
    if (gRecording) gCalls.push_back(call);
}

// Tells a folder's descriptor from any other. A descriptor that cannot be examined gives "?",
// which then fails the comparison of the recorded order.
std::string Kind(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) return "?";
    return S_ISDIR(st.st_mode) ? "folder" : "file";
}

}  // namespace

// Takes the place of the C library's function for callers that use this name, and passes the call
// on to the next definition, found with RTLD_NEXT. C linkage is needed for the names to match. A
// writer that moved to fdatasync or renameat would go unrecorded.
extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    Record("fsync " + Kind(fd));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to)
{
    static const auto real =
        reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    // Noted before the real call, so an attempt that fails is in the list too.
    Record("rename");
    return real(from, to);
}

namespace {

// A folder of its own for each test, removed with what is left in it.
class Folder {
public:
    Folder()
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zqpsd-atomic-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~Folder()
    {
        // unlink removes a link itself and not its target. The folder must be empty before rmdir
        // will take it, and subfolders are not handled.
        for (const std::string& name : Names()) unlink((path_ + "/" + name).c_str());
        rmdir(path_.c_str());
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Lists hidden names too, so a temporary file left behind shows up whatever it is called. The
    // order is the one readdir gives, so the tests compare either a single name or the count.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        DIR* dir = opendir(path_.c_str());
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
        return names;
    }

private:
    std::string path_;
};

// Writes a 2 by 2 document with one layer and returns the first status that is not OK. Passing 0
// for flags selects the plain writer. Once created, the writer is always either closed or
// discarded.
std::int32_t WriteSmallDocument(const std::string& path, std::uint32_t flags = ZQPSD_WRITE_ATOMIC)
{
    zqpsd_writer* writer = nullptr;
    const std::int32_t status = zqpsd_writer_create(path.c_str(), 2, 2, flags, &writer);
    if (status != ZQPSD_OK) return status;
    // 2 by 2 pixels of 4 bytes make 16, in rows of 8.
    std::uint8_t pixels[16] = {};
    zqpsd_layer_desc desc{};
    desc.name = "a";
    desc.bounds = RECT{0, 0, 2, 2};
    desc.opacity = 255;
    desc.visible = 1;
    desc.pixel_flags = ZQPSD_PIXELS_RGBA;
    const std::int32_t added = zqpsd_writer_add_layer(writer, &desc, pixels, 8, sizeof pixels);
    if (added != ZQPSD_OK) {
        zqpsd_writer_discard(writer);
        return added;
    }
    return zqpsd_writer_close(writer);
}

bool IsDocument(const std::string& path)
{
    zqpsd_document* doc = nullptr;
    if (zqpsd_open_file(path.c_str(), &doc) != ZQPSD_OK) return false;
    zqpsd_close(doc);
    return true;
}

// Uses lstat so that a link is reported as a link. If nothing is there the result is 0, which
// matches none of the type checks.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(AtomicWriter, WritesADeviceInPlaceInsteadOfReplacingIt)
{
    if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    const Folder folder;
    const std::string null = folder / "null";
    // On Linux, character device 1, 3 is the null device, which accepts whatever is written to it.
    ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_EQ(WriteSmallDocument(null), ZQPSD_OK);
    EXPECT_TRUE(S_ISCHR(ModeOf(null)));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"null"});
}

TEST(AtomicWriter, RefusesAFifoAsThePlainWriterDoesAndLeavesIt)
{
    const Folder folder;
    const std::string fifo = folder / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The plain writer goes first, and its status is what the atomic one must return; the test
    // does not name a particular error.
    const std::int32_t plain = WriteSmallDocument(fifo, 0);
    EXPECT_NE(plain, ZQPSD_OK);
    EXPECT_EQ(WriteSmallDocument(fifo), plain);
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"pipe"});
}

TEST(AtomicWriter, WritesTheTargetOfALinkAndKeepsTheLink)
{
    const Folder folder;
    struct Case {
        const char* what;
        bool targetExists;
        bool relative;
    };
    for (const Case& c : {Case{"an existing target, relative link", true, true},
                          Case{"an existing target, absolute link", true, false},
                          Case{"a target still to be made", false, true}}) {
        SCOPED_TRACE(c.what);
        const std::string target = folder / "target.psd";
        const std::string link = folder / "link.psd";
        if (c.targetExists) {
            ASSERT_EQ(WriteSmallDocument(target, 0), ZQPSD_OK);
        }
        // A relative target counts from the folder that holds the link, not from the working
        // directory, so the writer has to resolve it that way.
        ASSERT_EQ(symlink(c.relative ? "target.psd" : target.c_str(), link.c_str()), 0);
        EXPECT_EQ(WriteSmallDocument(link), ZQPSD_OK);
        EXPECT_TRUE(S_ISLNK(ModeOf(link)));
        EXPECT_TRUE(S_ISREG(ModeOf(target)));
        EXPECT_TRUE(IsDocument(target));
        // Just the link and its target: no temporary file is left.
        EXPECT_EQ(folder.Names().size(), 2u);
        // The cases share one folder, so both names must be gone before the next symlink call.
        unlink(link.c_str());
        unlink(target.c_str());
    }
}

TEST(AtomicWriter, TakesEveryNameThePlainWriterTakes)
{
    const Folder folder;
    // Lengths include the extension: 200 is 196 letters and ".psd". With a NAME_MAX of 255, 247
    // leaves 8 bytes to spare and the last length none, so a temporary name cannot simply be the
    // full name with more appended.
    for (const std::size_t length : {std::size_t{200}, std::size_t{247}, std::size_t{NAME_MAX}}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".psd";
        EXPECT_EQ(WriteSmallDocument(folder / name, 0), ZQPSD_OK);
        EXPECT_EQ(WriteSmallDocument(folder / name), ZQPSD_OK);
        EXPECT_TRUE(IsDocument(folder / name));
        EXPECT_EQ(folder.Names(), std::vector<std::string>{name});
        unlink((folder / name).c_str());
    }
    // A name in multibyte characters is cut on a character's boundary.
    std::string wide;
    while (wide.size() + 2 + 4 <= NAME_MAX) wide += "ü";
    // Each character is two bytes in UTF-8. The loop stops at 250 bytes, and the extension makes
    // it 254.
    wide += ".psd";
    EXPECT_EQ(WriteSmallDocument(folder / wide), ZQPSD_OK);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{wide});
}

TEST(AtomicWriter, SyncsTheFileThenRenamesThenSyncsTheFolder)
{
    const Folder folder;
    // The order of the passes matters: the file made by the first is the one the second replaces.
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing a file" : "a new file");
        {
            // Released before the write starts, because Record takes the same mutex and would
            // otherwise wait for ever.
            const std::lock_guard<std::mutex> hold(gCallsLock);
            gCalls.clear();
            gRecording = true;
        }
        EXPECT_EQ(WriteSmallDocument(folder / "out.psd"), ZQPSD_OK);
        const std::lock_guard<std::mutex> hold(gCallsLock);
        gRecording = false;
        // The contents must be on disk before the new name points at them, or a crash could leave
        // the name on an incomplete file. Syncing the folder afterwards makes the rename itself
        // last. The lists must match exactly, so an additional sync fails as well.
        EXPECT_EQ(gCalls, (std::vector<std::string>{"fsync file", "rename", "fsync folder"}));
    }
}

}  // namespace
