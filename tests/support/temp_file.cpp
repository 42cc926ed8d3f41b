/*
 * Gives each TempFile a directory of its own, so equal file names do not collide, and deletes it
 * with all its contents on destruction.
 */
#include "support/temp_file.h"

#include <filesystem>
#include <random>
#include <stdexcept>

namespace zqtest {

namespace {

std::string MakeTempDir()
{
    static unsigned counter = 0;
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto dir =
            std::filesystem::temp_directory_path() /
            ("zqpsd-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
        // False means the name already exists, so another is tried.
        if (std::filesystem::create_directory(dir)) return dir.string();
    }
    throw std::runtime_error("cannot make a temporary directory");
}

}  // namespace

TempFile::TempFile(const Bytes& contents, const std::string& name) : TempFile(name)
{
    // The delegated constructor has finished by now, so if this throws, the destructor still
    // removes the directory.
    WriteFile(path_, contents);
}

TempFile::TempFile(const std::string& name) : dir_(MakeTempDir()), path_(dir_ + "/" + name) {}

TempFile::~TempFile()
{
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(dir_, ignored);
}

}  // namespace zqtest
