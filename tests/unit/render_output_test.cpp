// A document's colours and its render's end conversion: an sRGB colour of a
// fill or an effect, put into the samples of each mode and depth
// (SceneColor), comes back out of the conversion to RGB as it went in, to
// within what the mode holds.
#include "document/render_output.h"

#include "format/psd_format.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

namespace {

using namespace zq;
using compose::ColorModel;

struct ModeCase {
    ColorModel model;
    std::uint16_t mode;
    std::uint16_t depth;
};

TEST(RenderOutput, ColoursComeBackOutOfEachMode)
{
    const ModeCase modes[] = {
        {ColorModel::kRgb, psd::kModeRgb, 8},         {ColorModel::kRgb, psd::kModeRgb, 32},
        {ColorModel::kCmyk, psd::kModeCmyk, 8},       {ColorModel::kCmyk, psd::kModeCmyk, 16},
        {ColorModel::kLab, psd::kModeLab, 8},         {ColorModel::kLab, psd::kModeLab, 16},
        {ColorModel::kGray, psd::kModeGrayscale, 32},
    };
    const float colours[][3] = {{0.9f, 0.2f, 0.4f}, {0.1f, 0.6f, 0.3f}, {0.5f, 0.5f, 0.5f},
                                {1, 1, 1},          {0, 0, 0},          {0.2f, 0.3f, 0.95f}};
    for (const ModeCase& m : modes) {
        const RenderOutput output{m.model, m.mode, m.depth};
        for (const auto& srgb : colours) {
            SCOPED_TRACE(testing::Message()
                         << "model " << static_cast<int>(m.model) << " depth " << m.depth
                         << " colour " << srgb[0] << " " << srgb[1] << " " << srgb[2]);
            float color[compose::kMaxColorChannels];
            SceneColor(output, srgb, color);
            const float alpha = 1.0f;
            compose::ConstPixelRun run{{&color[0], &color[1], &color[2], &color[3]},
                                       &alpha,
                                       compose::ColorChannels(m.model)};
            compose::RenderTarget target;
            UseRenderOutput(output, target);
            std::uint8_t rgba[4] = {};
            if (target.store != nullptr) {
                target.store(target.storeContext, run, 1, compose::PixelFormat::kRgba8, rgba);
            } else {
                for (int c = 0; c < 3; ++c) {
                    rgba[c] = static_cast<std::uint8_t>(std::lround(color[c] * 255));
                }
            }
            // Grey keeps the luminosity alone; the others the colour, 8-bit
            // Lab to the whole units of a* and b* it holds.
            const bool grey = m.model == ColorModel::kGray;
            const float luminosity = 0.3f * srgb[0] + 0.59f * srgb[1] + 0.11f * srgb[2];
            const int slack = m.model == ColorModel::kLab && m.depth == 8 ? 3 : 1;
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(rgba[c], std::lround((grey ? luminosity : srgb[c]) * 255), slack) << c;
            }
        }
    }
}

}  // namespace
