// A document named on the command line: a file, or "-" for standard input,
// which is first copied to a temporary file (removed with the object), since
// the library maps the files it reads.
#pragma once

#include "temp_file.h"

#include <string>

namespace zqtool {

class InputFile {
public:
    // Throws Failure when standard input cannot be copied.
    explicit InputFile(const std::string& name);

    const std::string& Name() const { return name_; }    // as given
    const std::string& Label() const { return label_; }  // for messages
    const std::string& Path() const { return path_; }    // what the library opens

private:
    std::string name_;
    std::string label_;
    std::string path_;
    TempFile spool_;
};

inline constexpr const char* kStandardInput = "standard input";

}  // namespace zqtool
