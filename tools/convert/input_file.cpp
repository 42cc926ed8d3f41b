/*
 * Turns a command-line name into a path that can be opened, spooling standard input to a scratch
 * file when the name is "-".
 */
#include "input_file.h"

#include <cstdio>

namespace zqtool {

InputFile::InputFile(const std::string& name) : name_(name), label_(name), path_(name)
{
    if (name != "-") return;
    label_ = kStandardInput;
    const std::string folder = TemporaryFolder();
    spool_ = TempFile::Scratch(folder, "zqpsd-stdin", folder);
    const CopyError copy = CopyStream(stdin, spool_.Stream());
    const std::string copying = "cannot copy it to " + folder;
    if (copy.error != 0) FailErrno(label_, copy.reading ? "" : copying, copy.error);
    // Closed before the path is handed out, so a late write error is still reported.
    if (const int error = spool_.Close()) FailErrno(label_, copying, error);
    path_ = spool_.Path();
}

}  // namespace zqtool
