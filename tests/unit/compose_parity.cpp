// Prints a digest of renders of scenes that use every part of the
// compositor, large enough for many tiles. The test suite runs it on one
// thread and with ZQPSD_THREADS=8 and requires the same output.
#include "compose_scenes.h"

#include <cmath>
#include <cstdio>

namespace {

using namespace zq::compose;
using namespace zqtest;

// Xors each byte in before the multiplication, which wraps modulo 2^64, so both the value and the
// position of a byte change the result.
std::uint64_t Digest(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

// A linear congruential sequence that depends on the seed alone, so each run and each thread count
// starts from identical pixels. The byte is taken from the top of the state because the low bits
// of such a sequence repeat after short periods.
std::vector<std::uint8_t> Noise(std::size_t count, std::uint32_t seed)
{
    std::vector<std::uint8_t> out(count);
    for (std::uint8_t& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

// A circle's path records, coordinates fractions of a size x size canvas.
std::vector<std::uint8_t> CirclePath(double size, double cx, double cy, double r)
{
    std::vector<std::uint8_t> bytes;
    const auto put16 = [&](std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
    };
    const auto put = [&](double v) {
        // 8.24 fixed point, truncated: 500 on a canvas of 1000 is 0.5, stored as 00 80 00 00.
        // Going through int32 keeps the two's complement bits of a negative coordinate.
        const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v / size * (1 << 24)));
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<std::uint8_t>(u >> s));
    };
    // The subpath header: selector 0, four knots, operation 1, fill rule 1. These 8 bytes and 18
    // zeros make the 26 bytes of a record.
    put16(0);
    put16(4);
    put16(1);
    put16(2);
    bytes.resize(bytes.size() + 18, 0);
    const double k = 0.5523 * r;
    // Clockwise from the top, each row being the incoming handle, the anchor and the outgoing
    // handle, with y before x. With its selector a row also fills 26 bytes.
    const double knots[4][6] = {{cy - r, cx - k, cy - r, cx, cy - r, cx + k},
                                {cy - k, cx + r, cy, cx + r, cy + k, cx + r},
                                {cy + r, cx + k, cy + r, cx, cy + r, cx - k},
                                {cy + k, cx - r, cy, cx - r, cy - k, cx - r}};
    for (const auto& knot : knots) {
        put16(2);
        for (double v : knot) put(v);
    }
    return bytes;
}

}  // namespace

int main()
{
    constexpr std::int32_t w = 1000, h = 700;
    for (const Precision precision : {Precision::kEightBit, Precision::kFloat}) {
        CSceneBuilder scene(w, h, precision);
        scene.Pixels({0, 0, w, h}, Noise(w * h * 4, 1));
        for (int m = 1; m < kBlendModeCount - 1; ++m) {
            // The moduli keep the whole 200 x 150 layer on the canvas: x stays below 800 and y
            // below 550.
            const std::int32_t x = (m * 37) % (w - 200), y = (m * 53) % (h - 150);
            Node& layer = scene.Pixels({x, y, x + 200, y + 150}, Noise(200 * 150 * 4, m + 7));
            layer.blend = static_cast<BlendMode>(m);
            // Grows with the mode and reaches 1 at m = 35, the highest m this formula can serve
            // within the range of an opacity.
            layer.opacity = 0.3f + 0.02f * m;
            layer.fill = m % 3 == 0 ? 0.6f : 1.0f;
        }
        Node& group = scene.Group(BlendMode::kPassThrough);
        group.opacity = 0.8f;
        group.mask.present = true;
        group.mask.bounds = {100, 100, 600, 500};
        group.mask.defaultColor = 0;
        group.mask.feather = 12;
        // The stride is the mask's width, 600 - 100 = 500, and the plane holds 500 - 100 = 400
        // rows.
        group.mask.plane = {SampleFormat::kUint8, scene.Keep(Noise(500 * 400, 99)), 500};
        const std::int32_t g = scene.IndexOf(group);
        Node& base = scene.Pixels({50, 50, 700, 600}, Noise(650 * 550 * 4, 3), g);
        const std::vector<std::uint8_t> path = CirclePath(w, 400, 300, 220);
        base.vectorMask = {true, true, false, scene.Keep(path), path.size()};
        Node& clipped = scene.Pixels({0, 0, 800, 650}, Noise(800 * 650 * 4, 4), g);
        clipped.clipped = true;
        clipped.blend = BlendMode::kOverlay;
        Node& dissolve = scene.Pixels({300, 200, 900, 680}, Noise(600 * 480 * 4, 5), g);
        dissolve.blend = BlendMode::kDissolve;
        dissolve.knockout = Knockout::kShallow;
        dissolve.blendIf.present = true;
        dissolve.blendIf.gray.under = {0.1f, 0.3f, 0.7f, 0.9f};
        Node& isolated = scene.Group(BlendMode::kHue, g);
        scene.Pixels({0, 300, w, h}, Noise(w * 400 * 4, 6), scene.IndexOf(isolated)).blend =
            BlendMode::kColorDodge;
        // Adjustments: tables, per-pixel formulas, masked, clipped.
        AdjustmentSettings curves, hue;
        curves.kind = AdjustmentKind::kCurves;
        curves.curves.composite.points = {{0, 0.1f}, {0.4f, 0.6f}, {1, 0.9f}};
        hue.kind = AdjustmentKind::kHueSaturation;
        hue.hueSaturation.hue = 40;
        hue.hueSaturation.ranges[2] = {75, 105, 135, 165, -30, 20, 10};
        Node& adjusted = scene.Group(BlendMode::kNormal, g);
        adjusted.kind = NodeKind::kAdjustment;
        adjusted.adjustment.settings = &curves;
        adjusted.blend = BlendMode::kSoftLight;
        // Shares the group's mask samples; the feather set next changes this node's copy alone.
        // Reading group here relies on its reference staying valid while nodes are added.
        adjusted.mask = group.mask;
        adjusted.mask.feather = 0;
        Node& tinted = scene.Group(BlendMode::kNormal);
        tinted.kind = NodeKind::kAdjustment;
        tinted.adjustment.settings = &hue;
        tinted.opacity = 0.7f;
        const std::vector<std::uint8_t> out = Render8(scene.Scene(), {0, 0, w, h});
        std::printf("precision %d digest %016llx\n", static_cast<int>(precision),
                    static_cast<unsigned long long>(Digest(out)));
    }
    return 0;
}
