#include "convert/icc_to_srgb.h"

#include "common/error.h"
#include "format/psd_format.h"
#include "zqpsd_status.h"

#ifdef ZQPSD_WITH_LCMS
#include <lcms2.h>
#endif

namespace zq {

#ifdef ZQPSD_WITH_LCMS

namespace {

// The Little CMS pixel format of a document's native samples: its colour
// channels, then every further sample (spot channels, transparency) as
// extra channels the transform steps over and leaves alone.
cmsUInt32Number InputFormat(const ColorInfo& info)
{
    int space = 0;
    int colours = 0;
    switch (info.mode) {
        case psd::kModeGrayscale:
        case psd::kModeDuotone: space = PT_GRAY, colours = 1; break;
        case psd::kModeRgb: space = PT_RGB, colours = 3; break;
        case psd::kModeCmyk: space = PT_CMYK, colours = 4; break;
        case psd::kModeLab: space = PT_Lab, colours = 3; break;
        default: Fail(ZQPSD_ERR_INVALID);
    }
    const int extra = info.colorChannels - colours + (info.hasAlpha ? 1 : 0);
    const int bytes = info.depth == psd::kDepth8 ? 1 : info.depth == psd::kDepth16 ? 2 : 4;
    cmsUInt32Number format =
        COLORSPACE_SH(space) | CHANNELS_SH(colours) | BYTES_SH(bytes) | EXTRA_SH(extra);
    if (info.depth == psd::kDepth32) format |= FLOAT_SH(1);
    // CMYK samples are 255 - ink, what Little CMS calls the reversed flavour.
    if (info.mode == psd::kModeCmyk) format |= FLAVOR_SH(1);
    return format;
}

}  // namespace

bool IccConversionBuilt()
{
    return true;
}

CZqIccToSrgb::CZqIccToSrgb(const std::uint8_t* profile, std::size_t size, const ColorInfo& info)
    : info_(info)
{
    if (!CanConvertToRgba8(info)) Fail(ZQPSD_ERR_INVALID);
    const cmsUInt32Number format = InputFormat(info);
    cmsHPROFILE from = info.mode == psd::kModeLab && profile == nullptr
                           ? cmsCreateLab4Profile(nullptr)
                           : cmsOpenProfileFromMem(profile, static_cast<cmsUInt32Number>(size));
    if (from == nullptr) Fail(ZQPSD_ERR_INVALID);
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    // No one-pixel cache: it is the only state a transform changes, and
    // without it the transform can serve several threads at once.
    transform_ = to == nullptr
                     ? nullptr
                     : cmsCreateTransform(from, format, to, TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                          cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(from);
    if (to != nullptr) cmsCloseProfile(to);
    if (transform_ == nullptr) Fail(ZQPSD_ERR_INVALID);
}

CZqIccToSrgb::~CZqIccToSrgb()
{
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void CZqIccToSrgb::Convert(const void* native, std::int64_t count, std::uint8_t* rgba) const
{
    if (count <= 0) return;
    AlphaToRgba8(info_, native, count, rgba);
    // Little CMS counts pixels in 32 bits.
    constexpr std::int64_t kPiece = 1 << 30;
    const int sampleBytes = info_.depth / 8;
    const std::int64_t pixelBytes = (info_.colorChannels + (info_.hasAlpha ? 1 : 0)) * sampleBytes;
    for (std::int64_t done = 0; done < count; done += kPiece) {
        const std::int64_t n = count - done < kPiece ? count - done : kPiece;
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_),
                       static_cast<const std::uint8_t*>(native) + done * pixelBytes,
                       rgba + 4 * done, static_cast<cmsUInt32Number>(n));
    }
}

#else

bool IccConversionBuilt()
{
    return false;
}

CZqIccToSrgb::CZqIccToSrgb(const std::uint8_t*, std::size_t, const ColorInfo& info) : info_(info)
{
    Fail(ZQPSD_ERR_INVALID);
}

CZqIccToSrgb::~CZqIccToSrgb() = default;

void CZqIccToSrgb::Convert(const void*, std::int64_t, std::uint8_t*) const
{
    // Never reached: the constructor refuses.
    static_cast<void>(info_);
    static_cast<void>(transform_);
    InternalError("ICC conversion without Little CMS");
}

#endif

}  // namespace zq
