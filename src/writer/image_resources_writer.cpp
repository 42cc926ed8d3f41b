// The image resources: seven fixed blocks and the layer group ids.
#include "writer/byte_writer.h"
#include "writer/fixed_blocks.h"
#include "writer/psd_save.h"

namespace zq {

std::uint32_t CZqPsdSave::WriteImageResources()
{
    std::uint8_t bytes[512];
    CZqByteWriter out(bytes);
    // At most 32767 layers, so the data size fits easily.
    PutImageResources(out, static_cast<std::uint32_t>(2 * layers_.size()));
    std::size_t written = Put(bytes, out.Offset());

    // The ids go out a batch at a time rather than two bytes per write.
    std::uint8_t ids[256];
    std::size_t batched = 0;
    for (const PsdSaveLayer& layer : layers_) {
        // The low 16 bits of the id; a value negative as a signed 16-bit
        // number (the "no group" -1 among them) is stored as 0.
        const auto id = static_cast<std::int16_t>(layer.info.groupId & 0xFFFF);
        StoreU16(ids + batched, static_cast<std::uint16_t>(id < 0 ? 0 : id));
        batched += 2;
        if (batched == sizeof ids) {
            written += Put(ids, batched);
            batched = 0;
        }
    }
    if (batched > 0) written += Put(ids, batched);
    return static_cast<std::uint32_t>(written);
}

}  // namespace zq
