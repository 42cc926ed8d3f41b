// Renders real documents with zqpsd_render and measures how far the result
// lies from the merged image their application stored: the mean absolute
// error per channel, the stored image and ours both matted with white; and
// how long it takes.
//
// Usage: render_check [--repeat=N] CORPUS_DIR OUT_DIR [NAME...]
// Writes OUT_DIR/<name>.truth (the stored merged image, matted, RGBA) and
// OUT_DIR/<name>.ours (our render, RGBA, straight) for each document with a
// real merged image, and one tab-separated line per document to stdout. The
// render time (zqpsd_render of the whole canvas: the layers decoded and
// drawn) is the shortest of N renders (default 3); the open time, of one.
// Threads as the library takes them (ZQPSD_THREADS).
#include "zqpsd_document.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void AddFeature(std::string& features, const std::string& name)
{
    if (features.find(" " + name + " ") == std::string::npos) features += name + " ";
}

// What the document uses, for the table by feature: blend modes, opacity,
// fill opacity, clipping, masks, groups, hidden layers, and the kinds of
// layer (text, smart objects, fills, adjustments, artboards), as the
// document API gives them.
std::string Features(zqpsd_document* doc, const zqpsd_document_info& info)
{
    std::string features = " ";
    zqpsd_format format{};
    format.struct_size = sizeof format;
    zqpsd_get_format(doc, &format);
    if (format.mode != ZQPSD_MODE_RGB || format.depth != 8) {
        static const char* const kModes[] = {"bitmap", "grey", "indexed",      "rgb",     "cmyk",
                                             "",       "",     "multichannel", "duotone", "lab"};
        const std::string mode = format.mode >= 0 && format.mode <= 9 ? kModes[format.mode] : "";
        AddFeature(features, "mode-" + mode + "-" + std::to_string(format.depth));
    }
    std::vector<zqpsd_layer_info> layers(static_cast<std::size_t>(info.layer_count));
    for (int i = 0; i < info.layer_count; ++i) zqpsd_get_layer_info(doc, i, &layers[i]);
    for (int i = 0; i < info.layer_count; ++i) {
        const zqpsd_layer_info& li = layers[i];
        if (li.kind == ZQPSD_LAYER_GROUP_END) continue;
        bool shown = li.visible != 0;
        for (int p = li.parent; shown && p >= 0; p = layers[p].parent) {
            shown = layers[p].visible != 0;
        }
        if (!shown) {
            AddFeature(features, "hidden");
            continue;
        }
        const bool group = li.kind == ZQPSD_LAYER_GROUP_START;
        const std::string mode(li.blend_mode);
        if (group) {
            AddFeature(features, mode == "pass" ? "group-pass-through" : "group-isolated");
            if (li.opacity < 255) AddFeature(features, "group-opacity");
            if (li.has_mask) AddFeature(features, "group-mask");
        } else {
            if (mode != "norm") AddFeature(features, "mode-" + mode);
            if (li.opacity < 255) AddFeature(features, "opacity");
        }
        if (li.fill_opacity < 255) AddFeature(features, "fill-opacity");
        if (li.clipping) AddFeature(features, "clipping");
        if (li.has_mask) AddFeature(features, li.mask_enabled ? "mask" : "mask-disabled");
        zqpsd_layer_details details{};
        details.struct_size = sizeof details;
        zqpsd_get_layer_details(doc, i, &details);
        switch (details.content) {
            case ZQPSD_CONTENT_ARTBOARD: AddFeature(features, "artboard"); break;
            case ZQPSD_CONTENT_TEXT: AddFeature(features, "text"); break;
            case ZQPSD_CONTENT_SHAPE: AddFeature(features, "shape"); break;
            case ZQPSD_CONTENT_SMART_OBJECT: AddFeature(features, "smart"); break;
            case ZQPSD_CONTENT_SOLID_FILL: AddFeature(features, "fill-solid"); break;
            case ZQPSD_CONTENT_GRADIENT_FILL: AddFeature(features, "fill-gradient"); break;
            case ZQPSD_CONTENT_PATTERN_FILL: AddFeature(features, "fill-pattern"); break;
            case ZQPSD_CONTENT_ADJUSTMENT:
                AddFeature(features, std::string("adjustment-") + details.key);
                break;
            default: break;
        }
    }
    return features;
}

struct Errors {
    double channel[4] = {0, 0, 0, 0};
};

void Matte(std::vector<std::uint8_t>& rgba)
{
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const double a = rgba[i + 3] / 255.0;
        for (int c = 0; c < 3; ++c) {
            rgba[i + c] = static_cast<std::uint8_t>(std::lround(rgba[i + c] * a + 255 * (1 - a)));
        }
    }
}

// Colour matted with white on both sides; alpha compared where the stored
// image has transparency.
Errors Compare(std::vector<std::uint8_t> ours, std::vector<std::uint8_t> truth, bool hasAlpha)
{
    std::vector<std::uint8_t> alpha(ours.size() / 4);
    for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = ours[4 * i + 3];
    Matte(ours);
    Errors e;
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        for (int c = 0; c < 3; ++c) e.channel[c] += std::abs(ours[4 * i + c] - truth[4 * i + c]);
        if (hasAlpha) e.channel[3] += std::abs(alpha[i] - truth[4 * i + 3]);
    }
    for (double& v : e.channel) v /= std::max<double>(1.0, static_cast<double>(alpha.size()));
    return e;
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    int repeat = 3;
    if (argc > 1 && std::strncmp(argv[1], "--repeat=", 9) == 0) {
        repeat = std::max(1, std::atoi(argv[1] + 9));
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: render_check [--repeat=N] CORPUS_DIR OUT_DIR [NAME...]\n");
        return 2;
    }
    const fs::path corpus = argv[1], out = argv[2];
    fs::create_directories(out);
    std::vector<std::string> names(argv + 3, argv + argc);
    if (names.empty()) {
        for (const auto& entry : fs::directory_iterator(corpus)) {
            const fs::path ext = entry.path().extension();
            if (ext == ".psd" || ext == ".psb") names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
    }
    std::printf(
        "file\twidth\theight\tlayers\tstatus\talpha\tmae_r\tmae_g\tmae_b\tmae_a\topen_ms\t"
        "render_ms\tnot_drawn\tfeatures\n");
    for (const std::string& name : names) {
        const std::string stem = fs::path(name).stem().string();
        zqpsd_document* doc = nullptr;
        const auto openStart = Clock::now();
        if (zqpsd_open_file((corpus / name).string().c_str(), &doc) != ZQPSD_OK) {
            std::printf("%s\t0\t0\t0\trefused\n", name.c_str());
            continue;
        }
        const double openMs = MillisecondsSince(openStart);
        zqpsd_document_info info{};
        zqpsd_get_document_info(doc, &info);
        const std::int32_t w = info.width, h = info.height;
        std::string features = Features(doc, info);
        std::vector<std::uint8_t> ours(static_cast<std::size_t>(w) * h * 4);
        zqpsd_render_options options{};
        options.struct_size = sizeof options;
        options.layer = -1;
        options.flags = ZQPSD_PIXELS_RGBA;
        double renderMs = 0;
        std::int32_t status = ZQPSD_OK;
        for (int k = 0; k < repeat && status == ZQPSD_OK; ++k) {
            const auto start = Clock::now();
            status = zqpsd_render(doc, &options, ours.data(), static_cast<std::size_t>(w) * 4,
                                  ours.size());
            const double ms = MillisecondsSince(start);
            renderMs = k == 0 ? ms : std::min(renderMs, ms);
        }
        if (status != ZQPSD_OK) {
            std::printf("%s\t%d\t%d\t%d\trender-failed-%d\n", name.c_str(), w, h, info.layer_count,
                        status);
            zqpsd_close(doc);
            continue;
        }
        // A document without layers is its merged image.
        std::string result = info.layer_count == 0     ? "no-layers"
                             : info.has_real_composite ? "compared"
                                                       : "placeholder";
        zqpsd_format format{};
        format.struct_size = sizeof format;
        zqpsd_get_format(doc, &format);
        const bool hasAlpha = format.composite_has_alpha != 0;
        Errors errors;
        if (result == "compared") {
            std::vector<std::uint8_t> truth(ours.size());
            if (zqpsd_read_composite(doc, truth.data(), static_cast<std::size_t>(w) * 4,
                                     truth.size(),
                                     ZQPSD_PIXELS_RGBA | ZQPSD_PIXELS_STORED) != ZQPSD_OK) {
                result = "merged-unreadable";
            } else {
                // Matted as Photoshop stores it, or here when its writer
                // left its transparent pixels other than white.
                std::size_t clear = 0, white = 0;
                for (std::size_t i = 0; hasAlpha && i < truth.size(); i += 4) {
                    if (truth[i + 3] != 0) continue;
                    ++clear;
                    if (truth[i] == 255 && truth[i + 1] == 255 && truth[i + 2] == 255) ++white;
                }
                if (clear > 0 && white * 2 < clear) Matte(truth);
                if (!hasAlpha) {
                    for (std::size_t i = 3; i < truth.size(); i += 4) truth[i] = 255;
                }
                errors = Compare(ours, truth, hasAlpha);
                // A merged image of one colour throughout, far from what its
                // layers show, is a placeholder its writer did not flag.
                bool uniform = true;
                for (std::size_t i = 4; i < truth.size() && uniform; ++i) {
                    uniform = truth[i] == truth[i % 4];
                }
                const double mean = (errors.channel[0] + errors.channel[1] + errors.channel[2]) / 3;
                if (uniform && mean > 50) AddFeature(features, "merged-uniform");
                WriteFile(out / (stem + ".truth"), truth);
                WriteFile(out / (stem + ".ours"), ours);
            }
        }
        zqpsd_close(doc);
        std::printf("%s\t%d\t%d\t%d\t%s\t%d\t%.4f\t%.4f\t%.4f\t%.4f\t%.3f\t%.3f\t%d\t%s\n",
                    name.c_str(), w, h, info.layer_count, result.c_str(), hasAlpha ? 1 : 0,
                    errors.channel[0], errors.channel[1], errors.channel[2], errors.channel[3],
                    openMs, renderMs, options.not_drawn, features.c_str());
        std::fflush(stdout);
    }
    return 0;
}
