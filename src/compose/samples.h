// Moving samples between the caller's images (interleaved, 8-bit, 16-bit or
// float) and the compositor's float planes.
#pragma once

#include "compose/scene.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq::compose {

std::size_t BytesPerSample(SampleFormat format);

// The rows of area (inside bounds, the image's rectangle) of an image with
// channels samples per pixel: in the caller's memory, or fetched into
// scratch. Raises the fetch's status.
struct SourceRows {
    const std::uint8_t* first;
    std::size_t stride;
};
SourceRows ReadSourceRows(const ImageSource& source, const Rect& bounds, const Rect& area,
                          std::size_t channels, std::vector<std::uint8_t>& scratch);

// width x height pixels of rows of `samples` interleaved samples (colour
// channels, then alpha) into as many planes, rows planeStride floats apart.
void LoadPixels(SampleFormat format, SourceRows rows, std::int32_t width, std::int32_t height,
                float* const* planes, std::size_t samples, std::size_t planeStride);

// RGBA rows into four planes (red, green, blue, alpha).
inline void LoadRgba(SampleFormat format, SourceRows rows, std::int32_t width, std::int32_t height,
                     float* const planes[4], std::size_t planeStride)
{
    LoadPixels(format, rows, width, height, planes, 4, planeStride);
}

// One channel's rows into a plane.
void LoadPlane(SampleFormat format, SourceRows rows, std::int32_t width, std::int32_t height,
               float* plane, std::size_t planeStride);

}  // namespace zq::compose
