/*
 * Softens a mask rectangle by three box blurs along its rows and then three down its columns,
 * which together come close to a Gaussian. BoxRadii turns the feather into three radii, and their
 * sum is the margin by which the result outgrows the mask. FeatherMask loads the mask samples,
 * fills everything around them with the default colour and runs BoxBlurLine over lines longer than
 * the result, so that the cut ends do not show.
 */
#include "compose/mask_feather.h"

#include "compose/samples.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zq::compose {

namespace {

// The largest feather radius blurred; larger ones blur as this one.
constexpr float kLargestFeather = 1000.0f;

// Widths of three box blurs whose succession approximates a Gaussian of
// standard deviation sigma.
std::array<std::int32_t, 3> BoxRadii(float feather)
{
    const double sigma = std::min(feather, kLargestFeather);
    constexpr int n = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    auto lower = static_cast<std::int32_t>(std::floor(ideal));
    // Box widths must be odd to have a centre sample, so the ideal width is bracketed by two
    // neighbouring odd numbers.
    if (lower % 2 == 0) --lower;
    const std::int32_t upper = lower + 2;
    // Counts how many of the three boxes take the smaller width so that the variances add up to
    // about sigma squared. For sigma 2 the ideal is 4.12, the widths are 3 and 5 and m = 1.5
    // rounds to 2: radii 1, 1, 2.
    const double m = (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) /
                     (-4.0 * lower - 4.0);
    const auto smaller = static_cast<std::int32_t>(std::lround(m));
    std::array<std::int32_t, 3> radii{};
    for (int i = 0; i < n; ++i) radii[i] = ((i < smaller ? lower : upper) - 1) / 2;
    return radii;
}

// One box blur of radius r along a line of count samples step apart, in
// place; samples beyond the ends are edge (the mask's default colour).
void BoxBlurLine(float* line, std::size_t count, std::size_t step, std::int32_t r, float edge,
                 std::vector<float>& copy)
{
    if (r <= 0 || count == 0) return;
    // The window still needs original samples after their places in line are overwritten, so it
    // reads from a copy.
    copy.resize(count);
    for (std::size_t i = 0; i < count; ++i) copy[i] = line[i * step];
    const auto at = [&](std::int64_t i) {
        return i < 0 || i >= static_cast<std::int64_t>(count) ? edge
                                                              : copy[static_cast<std::size_t>(i)];
    };
    const double scale = 1.0 / (2.0 * r + 1.0);
    double sum = 0;
    for (std::int64_t i = -r; i <= r; ++i) sum += at(i);
    for (std::size_t i = 0; i < count; ++i) {
        line[i * step] = static_cast<float>(sum * scale);
        const auto k = static_cast<std::int64_t>(i);
        sum += at(k + r + 1) - at(k - r);
    }
}

}  // namespace

std::int32_t FeatherMargin(float feather)
{
    // Written as a negation so that NaN gives 0 too.
    if (!(feather > 0.0f)) return 0;
    const std::array<std::int32_t, 3> radii = BoxRadii(feather);
    return radii[0] + radii[1] + radii[2];
}

PreparedMask FeatherMask(const UserMask& mask, const Rect& extent)
{
    const std::int32_t margin = FeatherMargin(mask.feather);
    const Rect& m = mask.bounds;
    PreparedMask out;
    out.outside = static_cast<float>(mask.defaultColor) / 255.0f;
    out.bounds =
        Intersect({m.left - margin, m.top - margin, m.right + margin, m.bottom + margin}, extent);
    if (IsEmpty(out.bounds)) return out;
    const Rect& r = out.bounds;
    const float edge = static_cast<float>(mask.defaultColor) / 255.0f;

    // Each row from margin above to margin below the result, widened by the
    // margin on both sides, is blurred across and keeps the result's
    // columns; then those columns are blurred down.
    const std::int32_t top = r.top - margin, bottom = r.bottom + margin;
    // Beyond a line's ends the blur assumes edge, which is wrong where extent cuts through the
    // mask. Three blurs carry that error inwards by at most the sum of their radii, the margin,
    // and exactly that much is dropped afterwards.
    const std::int32_t left = r.left - margin, right = r.right + margin;
    const auto lineWidth = static_cast<std::size_t>(right - left);
    const auto width = static_cast<std::size_t>(r.right - r.left);
    const auto height = static_cast<std::size_t>(bottom - top);
    std::vector<float> across(width * height, edge);
    const Rect inside = Intersect(m, {left, top, right, bottom});
    std::vector<float> maskRows;
    if (!IsEmpty(inside)) {
        const auto insideWidth = static_cast<std::size_t>(inside.right - inside.left);
        maskRows.resize(insideWidth * static_cast<std::size_t>(inside.bottom - inside.top));
        std::vector<std::uint8_t> scratch;
        const SourceRows rows = ReadSourceRows(mask.plane, m, inside, 1, scratch);
        LoadPlane(mask.plane.format, rows, inside.right - inside.left, inside.bottom - inside.top,
                  maskRows.data(), insideWidth);
    }
    const std::array<std::int32_t, 3> radii = BoxRadii(mask.feather);
    std::vector<float> line(lineWidth), copy;
    for (std::int32_t y = top; y < bottom; ++y) {
        float* row = across.data() + static_cast<std::size_t>(y - top) * width;
        if (y < inside.top || y >= inside.bottom) continue;  // all edge: stays so
        std::fill(line.begin(), line.end(), edge);
        const auto insideWidth = static_cast<std::size_t>(inside.right - inside.left);
        std::copy_n(maskRows.data() + static_cast<std::size_t>(y - inside.top) * insideWidth,
                    insideWidth, line.data() + (inside.left - left));
        for (std::int32_t radius : radii)
            BoxBlurLine(line.data(), lineWidth, 1, radius, edge, copy);
        std::copy_n(line.data() + margin, width, row);
    }
    out.samples.resize(width * static_cast<std::size_t>(r.bottom - r.top));
    for (std::size_t x = 0; x < width; ++x) {
        float* column = across.data() + x;
        // Neighbours in a column lie width samples apart, hence the step.
        for (std::int32_t radius : radii) BoxBlurLine(column, height, width, radius, edge, copy);
        for (std::size_t y = 0; y < static_cast<std::size_t>(r.bottom - r.top); ++y) {
            out.samples[y * width + x] = column[(y + static_cast<std::size_t>(margin)) * width];
        }
    }
    return out;
}

}  // namespace zq::compose
