#include "support/temp_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace zqtest {

void PutU16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void PutU32(Bytes& out, std::uint32_t value)
{
    PutU16(out, value >> 16);
    PutU16(out, value & 0xFFFF);
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

namespace {

std::string MakeTempDir()
{
    static unsigned counter = 0;
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto dir =
            std::filesystem::temp_directory_path() /
            ("zqpsd-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(dir)) return dir.string();
    }
    throw std::runtime_error("cannot make a temporary directory");
}

}  // namespace

TempFile::TempFile(const Bytes& contents, const std::string& name) : TempFile(name)
{
    WriteFile(path_, contents);
}

TempFile::TempFile(const std::string& name) : dir_(MakeTempDir()), path_(dir_ + "/" + name) {}

TempFile::~TempFile()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

}  // namespace zqtest
