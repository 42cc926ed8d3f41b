// The document that `create` writes, put in place only when it is complete.
//  - A file (new, or an existing regular file, through symbolic links): the
//    library writes a temporary file in the same folder, which replaces the
//    target on success (platform/atomic_file.h), with the old file's
//    permissions (a new file's when there was none); on failure it is
//    removed and the old file is untouched.
//  - "-": standard output. The document is written to a temporary file,
//    then copied out.
//  - An existing device such as /dev/null: written directly, since it
//    cannot be replaced. A FIFO or a socket is refused: the document is
//    written with seeks back.
#pragma once

#include "temp_file.h"

#include <string>

namespace zqtool {

class OutputFile {
public:
    // Throws Failure (or UsageError via `command`) when the target cannot be
    // written: a folder, a missing or read-only folder, a terminal as
    // standard output.
    OutputFile(const std::string& target, const std::string& command);

    const std::string& Label() const { return label_; }
    // Where the library is to write.
    const std::string& WritePath() const { return writePath_; }

    // Puts the written document in place. Throws Failure on failure; the
    // temporary file is then gone.
    void Commit();

private:
    enum class Kind { Replace, StandardOutput, Direct };
    Kind kind_ = Kind::Replace;
    std::string label_;
    std::string writePath_;
    unsigned mode_ = 0;
    TempFile temp_;
};

}  // namespace zqtool
