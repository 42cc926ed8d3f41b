// Colour management: native samples to sRGB through the ICC profile the
// document embeds (image resource 1039), with Little CMS. Built only with
// ZQPSD_LCMS=ON; the plain formulas of to_rgba8.h are the default
// (docs/colour.md compares the two).
#pragma once

#include "convert/to_rgba8.h"

#include <cstddef>
#include <cstdint>

namespace zq {

// Whether the build has ICC conversion at all.
bool IccConversionBuilt();

class CZqIccToSrgb {
public:
    // A transform from the profile to sRGB, perceptual, for samples that
    // `info` describes: grey, duotone, RGB, CMYK and Lab documents of 8, 16
    // and 32 bits (a Lab document needs no profile: profile may be null).
    // Raises ZQPSD_ERR_INVALID for a profile Little CMS cannot use for the
    // mode, or any mode or build without ICC conversion. Make it outside
    // guarded work: it owns the library's transform.
    CZqIccToSrgb(const std::uint8_t* profile, std::size_t size, const ColorInfo& info);
    ~CZqIccToSrgb();
    CZqIccToSrgb(const CZqIccToSrgb&) = delete;
    CZqIccToSrgb& operator=(const CZqIccToSrgb&) = delete;

    // As ToRgba8, with the colour through the profile; transparency as
    // ToRgba8 gives it. One transform serves any number of threads.
    void Convert(const void* native, std::int64_t count, std::uint8_t* rgba) const;

private:
    ColorInfo info_;
    void* transform_ = nullptr;
};

}  // namespace zq
