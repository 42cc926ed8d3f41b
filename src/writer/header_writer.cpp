// The file header and the empty colour-mode data: the first 30 bytes.
#include "writer/byte_writer.h"
#include "writer/psd_save.h"

namespace zq {

std::uint32_t CZqPsdSave::WriteHeader()
{
    std::uint8_t bytes[30];
    CZqByteWriter out(bytes);
    out.Bytes("8BPS", 4);
    out.U16(1);  // version
    out.Zeros(6);
    // Red, green, blue and the merged image's alpha, whatever the pixels.
    out.U16(4);
    out.U32(static_cast<std::uint32_t>(RectHeight(composite_.info.bounds)));
    out.U32(static_cast<std::uint32_t>(RectWidth(composite_.info.bounds)));
    out.U16(8);  // bits per channel
    out.U16(3);  // RGB
    out.U32(0);  // no colour-mode data
    return static_cast<std::uint32_t>(Put(bytes, out.Offset()));
}

}  // namespace zq
