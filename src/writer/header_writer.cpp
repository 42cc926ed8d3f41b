// The file header and the empty colour-mode data: the first 30 bytes.
#include "format/psd_format.h"
#include "writer/byte_writer.h"
#include "writer/psd_save.h"

namespace zq {

std::uint32_t CZqPsdSave::WriteHeader()
{
    std::uint8_t bytes[psd::kHeaderSize + 4];
    CZqByteWriter out(bytes);
    out.Bytes(psd::kFileSignature, 4);
    out.U16(psd::kVersion);
    out.Zeros(6);
    // Red, green, blue and the merged image's alpha, whatever the pixels.
    out.U16(psd::kWrittenChannels);
    out.U32(static_cast<std::uint32_t>(RectHeight(composite_.info.bounds)));
    out.U32(static_cast<std::uint32_t>(RectWidth(composite_.info.bounds)));
    out.U16(psd::kDepth8);
    out.U16(psd::kModeRgb);
    out.U32(0);  // no colour-mode data
    return static_cast<std::uint32_t>(Put(bytes, out.Offset()));
}

}  // namespace zq
