// Files the tool is still making. Each one gets a hidden temporary name in
// the folder of the file it will become (so that a rename, which replaces a
// file in one step, can put it in place) and is removed unless it is
// committed: when the tool fails, and when it is stopped by SIGINT, SIGTERM,
// SIGHUP or SIGQUIT.
#pragma once

#include "file_io.h"

#include <string>

namespace zqtool {

// Blocks the stopping signals in every thread, starts the thread that
// removes the temporary files when one arrives, and notes the umask. Call
// once, before any other thread is started.
void PrepareTemporaryFiles();

// Folders the tool made for files it is still making: removed, when empty,
// after the files if the tool is stopped by a signal, until forgotten.
void NoteMadeFolder(const std::string& path);
void ForgetMadeFolders();

// The permissions a new file gets from open(): 0666 less the umask.
unsigned DefaultFileMode();

class TempFile {
public:
    TempFile() = default;
    // Creates an empty file ".STEM.XXXXXX" in `dir` ("" is the current
    // folder), readable and writable by the owner only. Throws Failure
    // naming `label` with the system's reason when it cannot.
    TempFile(const std::string& dir, const std::string& stem, const std::string& label);
    ~TempFile();
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool Active() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    int Fd() const { return fd_.Get(); }
    // Closes the descriptor; returns 0 or errno.
    int CloseFd() { return fd_.Close(); }

    // Sets the file's permission bits; returns 0 or errno.
    int SetMode(unsigned mode);
    // Flushes the file to the disk; returns 0 or errno.
    int Sync();

    // Renames the file to `target`; returns 0 or errno. After success the
    // file is the caller's and is no longer removed.
    int CommitTo(const std::string& target);
    // Removes the file now.
    void Discard();

private:
    std::string path_;
    UniqueFd fd_;
};

// The folder for temporary files that belong to no target: $TMPDIR or /tmp.
std::string TemporaryFolder();

}  // namespace zqtool
