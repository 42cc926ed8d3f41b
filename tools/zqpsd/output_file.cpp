/*
 * Chooses how a document reaches its target and gives the writer a path to write to. A regular or
 * new file is written as a temporary file that Commit moves into place, standard output gets a
 * copy of a finished temporary file, and other targets such as devices are written directly.
 * Commit must come after the writer has finished with the path.
 */
#include "output_file.h"

#include "failure.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zqtool {

namespace fs = std::filesystem;

OutputFile::OutputFile(const std::string& target, const std::string& command) : label_(target)
{
    if (target == "-") {
        kind_ = Kind::StandardOutput;
        label_ = "standard output";
        // Checked before the temporary file is made, so a refusal leaves nothing behind.
        if (::isatty(STDOUT_FILENO) == 1) {
            throw UsageError{command,
                             "will not write a document to a terminal; redirect "
                             "standard output or name a file"};
        }
        // Standard output may be a pipe, which cannot seek, so the document is completed in a file
        // first.
        const std::string folder = TemporaryFolder();
        temp_ = TempFile(folder, "zqpsd-stdout", folder);
        writePath_ = temp_.Path();
        return;
    }

    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) FailErrno(target, "", EISDIR);
        // The library seeks back in what it writes, which a pipe or a socket
        // cannot do; it refuses them.
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
            throw Failure{kExitFailed, target +
                                           ": a FIFO or socket, which cannot take a "
                                           "document; name a file or use '-'"};
        }
        // A device such as /dev/null must be written itself; moving a file over it would replace
        // the device.
        if (!S_ISREG(st.st_mode)) {
            kind_ = Kind::Direct;
            writePath_ = target;
            return;
        }
        // The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops
        // the file type.
        mode_ = st.st_mode & 07777;
        std::error_code error;
        // With links resolved, the file a link names is replaced and the link itself stays.
        target_ = fs::canonical(target, error).string();
        if (error) FailErrno(target, "", error.value());
    } else {
        if (errno != ENOENT) FailErrno(target, "", errno);
        mode_ = DefaultFileMode();
        // A dangling link is followed to the file it names.
        std::error_code error;
        target_ = fs::weakly_canonical(target, error).string();
        if (error) target_ = target;
    }
    // Placed in the target's own folder, so the final move need not cross file systems.
    temp_ = TempFile(fs::path(target_).parent_path().string(),
                     fs::path(target_).filename().string(), target);
    writePath_ = temp_.Path();
}

void OutputFile::Commit()
{
    if (kind_ == Kind::Direct) return;
    if (kind_ == Kind::StandardOutput) {
        // Back to the start, so that the copy begins with the document's first byte.
        if (::lseek(temp_.Fd(), 0, SEEK_SET) != 0) FailErrno(temp_.Path(), "", errno);
        const CopyError copy = CopyAll(temp_.Fd(), STDOUT_FILENO);
        if (copy.error != 0) FailErrno(copy.reading ? temp_.Path() : label_, "", copy.error);
        temp_.Discard();
        return;
    }
    // Each step runs only if those before it succeeded. The move comes last, so the target's name
    // is not given to a file whose mode, sync or close failed.
    int error = temp_.SetMode(mode_);
    if (error == 0) error = temp_.Sync();
    if (error == 0) error = temp_.CloseFd();
    if (error == 0) error = temp_.CommitTo(target_);
    if (error != 0) {
        temp_.Discard();
        FailErrno(label_, "", error);
    }
}

}  // namespace zqtool
