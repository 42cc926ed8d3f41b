// Running the zqpsd tool as a program from the tests, and reading back what
// it wrote.
#pragma once

#include "json.h"
#include "zqpsd.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zqtest {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;  // -1: killed by a signal
    std::string out;
    std::string err;
};

struct RunOptions {
    fs::path stdinFile = "/dev/null";
    fs::path stdoutFile;      // default: captured in RunResult::out
    std::string shellPrefix;  // shell commands run first, e.g. "ulimit -f 4;"
    std::string environment;  // assignments put before the program, e.g. "TMPDIR=/x"
};

std::string Quote(const std::string& arg);
std::string ReadText(const fs::path& path);
void WriteText(const fs::path& path, const std::string& bytes);

// A fresh folder for the running test, under the build tree.
fs::path WorkDir();

RunResult RunProgram(const fs::path& work, const std::string& program,
                     const std::vector<std::string>& args, const RunOptions& options = {});
RunResult Tool(const fs::path& work, const std::vector<std::string>& args,
               const RunOptions& options = {});

// A line of text ending in its only newline.
bool IsOneLine(const std::string& text);

// Every file below `dir` with its contents, by relative path.
std::map<std::string, std::string> Snapshot(const fs::path& dir);

// A document as the library reads it back: every layer's information and
// pixels, and the composite.
struct Image {
    PsdLayerInfo info{};
    RECT rect{};
    std::vector<std::uint8_t> pixels;  // BGRA

    const std::uint8_t* At(int x, int y) const;  // document coordinates
};

struct StoredDocument {
    Image composite;
    std::vector<Image> layers;
};

StoredDocument ReadDocument(const fs::path& path);

RECT JsonRect(const zqtool::Json& value);
void ExpectSameRect(const RECT& a, const RECT& b);

// The sample PNGs (sky.png 64 x 48, sun.png 24 x 24, label.png 40 x 12) in
// work/png.
fs::path SamplePngs(const fs::path& work);

// Writes a PNG of width x height pixels of one BGRA colour.
void WriteSolidPng(const fs::path& path, int width, int height, const std::uint8_t bgra[4]);

// A 64 x 64 document of three layers: 0 a flat 8 x 8 square, 1 a 4 x 1
// strip whose run-length data overruns its row (310 when decoded), 2 a
// 64 x 64 layer of noise, whose PNG file takes some 16 kB.
fs::path MakeDocumentWithBrokenLayer(const fs::path& work);

// Three small layers over a 64 x 48 composite: one that fills the canvas, a
// hidden half-transparent one reaching beyond the left edge, and one with a
// soft edge and a non-ASCII name reaching beyond the top and right edges.
fs::path MakeSource(const fs::path& work, bool userMask);

}  // namespace zqtest
