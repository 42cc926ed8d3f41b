// Files the tool is still making. A file that is to replace another one is
// made beside it under the name the library's atomic-replace helper gives
// (platform/atomic_file.h), and that helper puts it in place; a scratch file
// (a copy of standard input or output) lives in the temporary folder. Each
// one is removed unless it is committed: when the tool fails, and when it is
// stopped by SIGINT, SIGTERM, SIGHUP or SIGQUIT.
#pragma once

#include "file_io.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zqtool {

// Blocks the stopping signals in every thread, starts the thread that
// removes the temporary files when one arrives, and notes the umask. Call
// once, before any other thread is started.
void PrepareTemporaryFiles();

// Notes the umask alone, for DefaultFileMode: what a host that embeds the
// tool's code, and keeps its own signal handling, calls instead.
void NoteUmask();

// Folders the tool made for files it is still making: removed, when empty,
// after the files if the tool is stopped by a signal, until forgotten.
void NoteMadeFolder(const std::string& path);
void ForgetMadeFolders();

// The permissions a new file gets from open(): 0666 less the umask.
unsigned DefaultFileMode();

class TempFile {
public:
    TempFile() = default;
    // An empty file, open for writing, that Commit puts in place of
    // `target` (its symbolic links followed), readable and writable by the
    // owner only until SetMode. Throws Failure naming `label` with the
    // system's reason when it cannot be made, or when target is not a
    // regular file that can be replaced.
    static TempFile Replacing(const std::string& target, const std::string& label);
    // An empty scratch file ".STEM.zqpsd-XXXXXX" in `dir`, never committed.
    static TempFile Scratch(const std::string& dir, const std::string& stem,
                            const std::string& label);
    ~TempFile();
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return path_; }
    // The open file, for writing (and reading a scratch file back).
    std::FILE* Stream() const { return stream_; }
    // Flushes and closes the stream; returns 0 or errno, which for some file
    // systems is the first report of a failed write.
    int Close();

    // Sets the file's permission bits; returns 0 or errno.
    int SetMode(unsigned mode);

    // Closes the file and puts it in place of its target, durably; returns
    // 0 or errno. After success the file is the caller's.
    int Commit();
    // The same for files that appear together, in order; `committed`
    // receives how many are in place (those before the one that failed).
    static int CommitAll(const std::vector<TempFile*>& files, std::size_t& committed);
    // Removes the file now.
    void Discard();

private:
    std::string path_;
    std::string target_;  // the file it replaces; empty for a scratch file
    std::FILE* stream_ = nullptr;
};

// The folder for temporary files that belong to no target: $TMPDIR or /tmp.
std::string TemporaryFolder();

}  // namespace zqtool
