// Colour management through Little CMS, where the build has it: against the
// plain formulas where both should give the same colours (an sRGB document;
// linear grey through a gamma 1.0 profile, which is what 32-bit documents
// hold), with transparency and spot channels as ToRgba8 gives them.
#include "convert/icc_to_srgb.h"

#include "common/error.h"
#include "format/psd_format.h"

#include <array>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <vector>

namespace zq {
namespace {

// Takes over the profile and closes it, so the caller must not use the handle again. The first
// save has no buffer and only yields the size; the second fills a buffer of that size.
std::vector<std::uint8_t> SaveProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Converts the same samples with and without the profile and compares byte by byte. Sample must
// match the depth in info: bytes for 8, float for 32.
template <typename Sample>
void ExpectBothAgree(const ColorInfo& info, const std::uint8_t* profile, std::size_t size,
                     const std::vector<Sample>& native, int tolerance)
{
    // Spot channels count among colorChannels, so four of them plus transparency make 5 samples
    // per pixel, and 1280 samples are 256 pixels.
    const int stride = info.colorChannels + (info.hasAlpha ? 1 : 0);
    const std::int64_t count = static_cast<std::int64_t>(native.size()) / stride;
    std::vector<std::uint8_t> plain(4 * static_cast<std::size_t>(count));
    // Filled with a value other than zero, so bytes that Convert leaves unwritten don't pass for
    // black.
    std::vector<std::uint8_t> managed(plain.size(), 0xEE);
    ToRgba8(info, native.data(), count, plain.data());
    CZqIccToSrgb(profile, size, info).Convert(native.data(), count, managed.data());
    for (std::size_t k = 0; k < plain.size(); ++k) {
        const int limit = k % 4 == 3 ? 0 : tolerance;  // transparency is never converted
        ASSERT_NEAR(managed[k], plain[k], limit) << "pixel " << k / 4 << ", byte " << k % 4;
    }
}

TEST(IccToSrgb, SrgbDocumentsKeepTheirColours)
{
    const std::vector<std::uint8_t> profile = SaveProfile(cmsCreate_sRGBProfile());
    // Red, green, blue, a spot channel and transparency.
    std::vector<std::uint8_t> rgb;
    // Red rises while green falls, and blue wraps at 256: for k = 37, 259 becomes 3. Transparency
    // takes every value from 0 to 255.
    for (int k = 0; k < 256; ++k) {
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                               static_cast<std::uint8_t>(k * 7), 9, static_cast<std::uint8_t>(k)});
    }
    ExpectBothAgree(ColorInfo{psd::kModeRgb, 8, 4, true, nullptr, -1}, profile.data(),
                    profile.size(), rgb, 1);
}

TEST(IccToSrgb, LinearGreyAgreesWithTheSrgbCurve)
{
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    const std::vector<std::uint8_t> profile =
        SaveProfile(cmsCreateGrayProfile(cmsD50_xyY(), linear));
    // The curve can be freed now because SaveProfile has already written the profile to bytes and
    // closed it.
    cmsFreeToneCurve(linear);
    std::vector<float> grey;
    // 101 greys from 0.0 to 1.0, each followed by the same half transparency.
    for (int k = 0; k <= 100; ++k) grey.insert(grey.end(), {k / 100.0f, 0.5f});
    ExpectBothAgree(ColorInfo{psd::kModeGrayscale, 32, 1, true, nullptr, -1}, profile.data(),
                    profile.size(), grey, 1);
}

TEST(IccToSrgb, ProfilesThatDoNotFitAreRefused)
{
    const std::vector<std::uint8_t> srgb = SaveProfile(cmsCreate_sRGBProfile());
    const std::array<std::uint8_t, 4> junk = {1, 2, 3, 4};
    struct Case {
        const char* what;
        ColorInfo info;
        const std::uint8_t* profile;
        std::size_t size;
    };
    // The sRGB bytes are a valid profile, so in the cases using them it is the document's colour
    // mode that doesn't fit.
    const Case cases[] = {
        {"an RGB profile for CMYK",
         {psd::kModeCmyk, 8, 4, false, nullptr, -1},
         srgb.data(),
         srgb.size()},
        {"no profile", {psd::kModeRgb, 8, 3, false, nullptr, -1}, nullptr, 0},
        {"not a profile", {psd::kModeRgb, 8, 3, false, nullptr, -1}, junk.data(), junk.size()},
        {"a bitmap", {psd::kModeBitmap, 1, 1, false, nullptr, -1}, srgb.data(), srgb.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The constructor itself must refuse; no pixel is converted.
        EXPECT_THROW(CZqIccToSrgb(c.profile, c.size, c.info), CZqError);
    }
}

}  // namespace
}  // namespace zq
