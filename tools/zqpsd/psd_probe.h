// What the tool reads of a PSD file by itself, to say in plain words why the
// library refused it: the file's own state, the header, and the compression
// codes of the channels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zqtool {

// Why the library refused `path` with `status`, without the status: the
// system's reason for a file that cannot be read, "empty file", "not a PSD
// file", the colour mode, depth, size or compression found. Empty when the
// file says nothing beyond the status' own text.
std::string ExplainRefusal(const std::string& path, std::int32_t status);

// The compression code of the composite's image data, when the file has one
// where its sections say.
std::optional<std::uint16_t> CompositeCompression(const std::string& path);

// "raw", "RLE", "ZIP", "ZIP with prediction" or "compression code N".
std::string CompressionName(std::uint16_t code);

}  // namespace zqtool
