// A file in a fresh temporary directory, removed with the object.
#pragma once

#include "support/bytes.h"

#include <string>

namespace zqtest {

class TempFile {
public:
    // Writes contents to the file.
    explicit TempFile(const Bytes& contents, const std::string& name = "test.psd");
    // Only names the file, for something else to create.
    explicit TempFile(const std::string& name = "test.psd");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const char* path() const { return path_.c_str(); }
    Bytes Read() const { return ReadFile(path_); }

private:
    std::string dir_;
    std::string path_;
};

}  // namespace zqtest
