/*
 * The constructor decides from the target where the document is to be written, and Commit brings
 * it to its destination. In between, the caller has the whole document written to WritePath(). A
 * regular or new file and standard output go through temp_, whose destructor removes the temporary
 * file when Commit is not reached; a device is written directly and leaves Commit nothing to do.
 */
#include "output_file.h"

#include "failure.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace zqtool {

OutputFile::OutputFile(const std::string& target, const std::string& command) : label_(target)
{
    if (target == "-") {
        kind_ = Kind::StandardOutput;
        label_ = "standard output";
        if (::isatty(STDOUT_FILENO) == 1) {
            throw UsageError{command,
                             "will not write a document to a terminal; redirect "
                             "standard output or name a file"};
        }
        const std::string folder = TemporaryFolder();
        temp_ = TempFile::Scratch(folder, "zqpsd-stdout", folder);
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
        if (!S_ISREG(st.st_mode)) {
            kind_ = Kind::Direct;
            writePath_ = target;
            return;
        }
        // Kept with the set-id and sticky bits, for Commit to put on the replacement.
        mode_ = st.st_mode & 07777;
    } else {
        // Only a name that does not exist counts as a new file; a folder that may not be searched,
        // say, stops here.
        if (errno != ENOENT) FailErrno(target, "", errno);
        mode_ = DefaultFileMode();
    }
    temp_ = TempFile::Replacing(target, target);
    writePath_ = temp_.Path();
}

void OutputFile::Commit()
{
    if (kind_ == Kind::Direct) return;
    if (kind_ == Kind::StandardOutput) {
        std::rewind(temp_.Stream());
        // A stream of its own, so that a failed copy leaves no error behind
        // on stdout, whose last flush the tool checks as well.
        const int fd = ::dup(STDOUT_FILENO);
        std::FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (out == nullptr) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            FailErrno(label_, "", error);
        }
        CopyError copy = CopyStream(temp_.Stream(), out);
        // Closing flushes what the stream still buffers, so a full disk may show only here. An
        // error from the copy itself came first and is kept.
        if (std::fclose(out) != 0 && copy.error == 0) copy = {errno, false};
        if (copy.error != 0) FailErrno(copy.reading ? temp_.Path() : label_, "", copy.error);
        temp_.Discard();
        return;
    }
    // Permissions come before the rename, so that the target never appears with the temporary
    // file's own.
    int error = temp_.SetMode(mode_);
    if (error == 0) error = temp_.Commit();
    if (error != 0) {
        temp_.Discard();
        FailErrno(label_, "", error);
    }
}

}  // namespace zqtool
