// The image list of a benchmark document (images.tsv, written by
// bench/compare-peers/images.mjs): a first line "document WIDTH HEIGHT",
// then "INDEX LEFT TOP RIGHT BOTTOM FILE NAME" per image, tab-separated,
// the composite (index -1) first; FILE holds the image's RGBA bytes.
#ifndef ZQPSD_BENCH_COMPARE_IMAGES_H
#define ZQPSD_BENCH_COMPARE_IMAGES_H

#include "zqpsd.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<std::uint8_t>;

struct ImageEntry {
    std::int32_t index = -1;
    RECT bounds{};
    std::string file;
    std::string name;

    std::size_t Bytes() const
    {
        const std::int64_t w = std::int64_t{bounds.right} - bounds.left;
        const std::int64_t h = std::int64_t{bounds.bottom} - bounds.top;
        return w > 0 && h > 0 ? static_cast<std::size_t>(4 * w * h) : 0;
    }
};

struct ImageList {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<ImageEntry> images;

    std::size_t TotalBytes() const
    {
        std::size_t total = 0;
        for (const ImageEntry& image : images) total += image.Bytes();
        return total;
    }
};

[[noreturn]] inline void Fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

inline ImageList ReadImageList(const std::string& dir)
{
    std::ifstream in(dir + "/images.tsv");
    if (!in) Fail("cannot read " + dir + "/images.tsv");
    ImageList list;
    std::string line, tag;
    std::getline(in, line);
    std::istringstream(line) >> tag >> list.width >> list.height;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ImageEntry image;
        fields >> image.index >> image.bounds.left >> image.bounds.top >> image.bounds.right >>
            image.bounds.bottom >> image.file;
        std::getline(fields >> std::ws, image.name);
        list.images.push_back(image);
    }
    if (list.images.empty()) Fail(dir + "/images.tsv lists no image");
    return list;
}

inline void WriteImageList(const std::string& dir, const ImageList& list)
{
    std::ofstream out(dir + "/images.tsv");
    out << "document\t" << list.width << '\t' << list.height << '\n';
    for (const ImageEntry& image : list.images) {
        out << image.index << '\t' << image.bounds.left << '\t' << image.bounds.top << '\t'
            << image.bounds.right << '\t' << image.bounds.bottom << '\t' << image.file << '\t'
            << image.name << '\n';
    }
    if (!out) Fail("cannot write " + dir + "/images.tsv");
}

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) Fail("cannot write " + path);
}

// RGBA and BGRA differ by the order of red and blue: the same swap turns
// either into the other.
inline void SwapRedBlue(std::uint8_t* pixels, std::size_t size)
{
    for (std::size_t k = 0; k + 3 < size; k += 4) std::swap(pixels[k], pixels[k + 2]);
}

}  // namespace bench

#endif  // ZQPSD_BENCH_COMPARE_IMAGES_H
