// ZIP with prediction stores each row of a plane as differences, which
// deflate compresses better than the samples themselves:
//  - depth 8: each byte less the byte before it in the row;
//  - depth 16: each big-endian 16-bit sample less the one before it, modulo
//    2^16;
//  - depth 32: the row's 4 x width bytes are first split into four byte
//    planes, the samples' most significant bytes first, then each byte of
//    the 4 x width less the byte before it, across the planes' boundaries.
// The first byte or sample of a row is stored as it is. Both directions work
// in place on height rows of width samples; undoing gives the big-endian
// samples that raw and RLE planes hold.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq {

// The scratch row UndoPrediction and ApplyPrediction need: 4 x width bytes
// at depth 32, none at 8 and 16.
std::size_t PredictionScratchSize(std::int64_t width, std::uint16_t depth);

// Raise ZQPSD_ERR_INVALID for a depth other than 8, 16 and 32 (bitmaps have
// no prediction). scratch holds PredictionScratchSize bytes (null when 0).
void UndoPrediction(std::uint8_t* samples, std::int64_t width, std::int64_t height,
                    std::uint16_t depth, std::uint8_t* scratch);
void ApplyPrediction(std::uint8_t* samples, std::int64_t width, std::int64_t height,
                     std::uint16_t depth, std::uint8_t* scratch);

}  // namespace zq
