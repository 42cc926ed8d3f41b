// Renders real documents with the compositor and measures how far the
// result lies from the merged image their application stored: the mean
// absolute error per channel, the stored image and ours both matted with
// white. Scenes are built through the document API; what it cannot give
// yet comes from a .extras file per document (scene_extras.py, TEMPORARY).
//
// Usage: render_check [--repeat=N] CORPUS_DIR EXTRAS_DIR OUT_DIR [NAME...]
// Writes OUT_DIR/<name>.truth (the stored merged image, matted, RGBA) and
// OUT_DIR/<name>.ours (our render, RGBA, straight) for each document with a
// real merged image, and one tab-separated line per document to stdout.
// The render time is the shortest of N renders (default 3); the read time
// (decoding the layers and masks into the scene) of one.
#include "common/error.h"
#include "compose/matte.h"
#include "compose/renderer.h"
#include "zqpsd_document.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zq::compose;
using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- TEMPORARY: the .extras lines of scene_extras.py ----

using Fields = std::map<std::string, std::string>;

struct Extras {
    int mergedChannels = 0;
    int mergedAlpha = -1;
    std::map<int, Fields> layers;
};

Extras ReadExtras(const fs::path& path)
{
    Extras extras;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        Fields fields;
        int index = -1;
        if (kind == "layer") words >> index;
        std::string word;
        while (words >> word) {
            const std::size_t eq = word.find('=');
            if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
        }
        if (kind == "merged") {
            extras.mergedChannels = std::stoi(fields["channels"]);
            extras.mergedAlpha = std::stoi(fields["alpha"]);
        } else if (kind == "layer") {
            extras.layers[index] = fields;
        }
    }
    return extras;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

std::vector<std::uint8_t> FromHex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    return bytes;
}

BlendMode ModeOfKey(std::string key)
{
    std::replace(key.begin(), key.end(), '_', ' ');
    key.resize(4, ' ');
    BlendMode mode = BlendMode::kNormal;
    BlendModeFromKey(key.c_str(), &mode);
    return mode;
}

// ---- Scenes from documents ----

struct Document {
    zqpsd_document_info info{};
    std::vector<Node> nodes;
    std::vector<std::vector<std::uint8_t>> pixels, masks, paths;
    std::vector<std::vector<Effect>> effects;
    std::string features;
};

Rect ToRect(const RECT& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

void AddFeature(std::string& features, const std::string& name)
{
    if (features.find(" " + name + " ") == std::string::npos) features += name + " ";
}

// Builds the scene of an open document; false when a layer cannot be read.
bool BuildScene(zqpsd_document* doc, const Extras& extras, Document& d)
{
    zqpsd_get_document_info(doc, &d.info);
    const int count = d.info.layer_count;
    std::vector<zqpsd_layer_info> layers(static_cast<std::size_t>(count));
    std::vector<int> nodeOf(static_cast<std::size_t>(count), -1);
    int nodes = 0;
    for (int i = 0; i < count; ++i) {
        if (zqpsd_get_layer_info(doc, i, &layers[i]) != ZQPSD_OK) return false;
        if (layers[i].kind != ZQPSD_LAYER_GROUP_END) nodeOf[i] = nodes++;
    }
    d.nodes.resize(static_cast<std::size_t>(nodes));
    d.pixels.resize(d.nodes.size());
    d.masks.resize(d.nodes.size());
    d.paths.resize(d.nodes.size());
    d.effects.resize(d.nodes.size());
    d.features = " ";
    for (int i = 0; i < count; ++i) {
        const int k = nodeOf[i];
        if (k < 0) continue;
        const zqpsd_layer_info& li = layers[i];
        Node& node = d.nodes[k];
        const auto found = extras.layers.find(i);
        const Fields fields = found != extras.layers.end() ? found->second : Fields{};
        const auto has = [&](const char* key) { return fields.count(key) != 0; };
        node.parent = li.parent >= 0 ? nodeOf[li.parent] : -1;
        node.visible = li.visible != 0;
        node.opacity = static_cast<float>(li.opacity) / 255.0f;
        node.fill = static_cast<float>(li.fill_opacity) / 255.0f;
        node.clipped = li.clipping != 0;
        node.blend = ModeOfKey(li.blend_mode);
        node.bounds = ToRect(li.bounds);
        const bool group = li.kind == ZQPSD_LAYER_GROUP_START;
        node.kind = group ? NodeKind::kGroup : NodeKind::kPixels;
        if (has("clbl")) node.blendClippedAsGroup = fields.at("clbl") == "1";
        if (has("infx")) node.blendInteriorEffectsAsGroup = fields.at("infx") == "1";
        if (has("knockout")) {
            node.knockout = fields.at("knockout") == "2" ? Knockout::kDeep : Knockout::kShallow;
            AddFeature(d.features, "knockout");
        }

        // Features of the document, for the table by feature.
        if (node.visible) {
            const std::string mode = std::string(li.blend_mode, 4);
            if (group) {
                AddFeature(d.features, mode == "pass" ? "group-pass-through" : "group-isolated");
                if (li.opacity < 255) AddFeature(d.features, "group-opacity");
            } else if (mode != "norm") {
                AddFeature(d.features, "mode-" + std::string(BlendModeKey(node.blend), 4));
            }
            if (li.opacity < 255 && !group) AddFeature(d.features, "opacity");
            if (li.fill_opacity < 255) AddFeature(d.features, "fill-opacity");
            if (li.clipping) AddFeature(d.features, "clipping");
            if (li.has_mask) AddFeature(d.features, li.mask_enabled ? "mask" : "mask-disabled");
            if (group && li.has_mask) AddFeature(d.features, "group-mask");
            for (const char* key : {"smart", "text", "artboard"}) {
                if (has(key)) AddFeature(d.features, key);
            }
        } else {
            AddFeature(d.features, "hidden");
        }

        // Layers hidden themselves or by a group are not drawn, nor decoded
        // (as psd-tools' composite() leaves them).
        bool shown = li.visible != 0;
        for (int p = li.parent; shown && p >= 0; p = layers[p].parent)
            shown = layers[p].visible != 0;
        if (!shown) node.bounds = {};
        if (!group && !IsEmpty(node.bounds)) {
            const auto w = static_cast<std::size_t>(node.bounds.right - node.bounds.left);
            const auto h = static_cast<std::size_t>(node.bounds.bottom - node.bounds.top);
            d.pixels[k].resize(w * h * 4);
            if (zqpsd_read_layer(doc, i, d.pixels[k].data(), w * 4, d.pixels[k].size(),
                                 ZQPSD_PIXELS_RGBA | ZQPSD_PIXELS_NO_MASK) != ZQPSD_OK) {
                return false;
            }
            node.pixels = {SampleFormat::kUint8, d.pixels[k].data(), w * 4};
        }
        if (li.has_mask && shown) {
            node.mask.present = true;
            node.mask.enabled = li.mask_enabled != 0;
            node.mask.bounds = ToRect(li.mask_bounds);
            node.mask.defaultColor = static_cast<std::uint8_t>(li.mask_default_color);
            const Rect& m = node.mask.bounds;
            if (!IsEmpty(m)) {
                const auto w = static_cast<std::size_t>(m.right - m.left);
                d.masks[k].resize(w * static_cast<std::size_t>(m.bottom - m.top));
                if (zqpsd_read_layer_mask(doc, i, d.masks[k].data(), w, d.masks[k].size()) !=
                    ZQPSD_OK) {
                    return false;
                }
                node.mask.plane = {SampleFormat::kUint8, d.masks[k].data(), w};
            }
            if (has("maskdensity")) {
                node.mask.density = std::stof(fields.at("maskdensity")) / 255.0f;
                AddFeature(d.features, "mask-density");
            }
            if (has("maskfeather")) {
                node.mask.feather = std::stof(fields.at("maskfeather"));
                if (node.mask.feather > 0) AddFeature(d.features, "mask-feather");
            }
        }
        if (has("blendif")) {
            const std::vector<std::string> v = Split(fields.at("blendif"), ',');
            node.blendIf.present = true;
            const auto range = [&](std::size_t at) {
                return BlendRange{std::stof(v[at]) / 255.0f, std::stof(v[at + 1]) / 255.0f,
                                  std::stof(v[at + 2]) / 255.0f, std::stof(v[at + 3]) / 255.0f};
            };
            for (std::size_t c = 0; c < 4 && 8 * c + 8 <= v.size(); ++c) {
                ChannelBlendRanges& r = c == 0 ? node.blendIf.gray : node.blendIf.channels[c - 1];
                r.self = range(8 * c);
                r.under = range(8 * c + 4);
            }
            AddFeature(d.features, "blend-if");
        }

        // Fill layers with pixels: the pixels hold what the application
        // drew, vector mask included.
        const std::string fill = has("fill") ? fields.at("fill") : "";
        if (!fill.empty()) AddFeature(d.features, "fill-" + fill);
        if (!fill.empty() && IsEmpty(node.bounds)) {
            if (fill == "solid" && has("color")) {
                node.kind = NodeKind::kSolidFill;
                const std::vector<std::string> c = Split(fields.at("color"), ',');
                for (int j = 0; j < 3; ++j) node.color[j] = std::stof(c[j]);
            } else {
                node.kind = fill == "pattern" ? NodeKind::kPatternFill : NodeKind::kGradientFill;
            }
        }
        if (has("adjustment")) {
            node.kind = NodeKind::kAdjustment;
            AddFeature(d.features, "adjustment");
        }
        if (has("vmask") && (fill.empty() || IsEmpty(node.bounds))) {
            d.paths[k] = FromHex(fields.at("vmask"));
            const int flags = std::stoi(fields.at("vmaskflags"));
            node.vectorMask.present = true;
            node.vectorMask.records = d.paths[k].data();
            node.vectorMask.size = d.paths[k].size();
            node.vectorMask.inverted = (flags & 1) != 0;
            node.vectorMask.enabled = (flags & 4) == 0;
            AddFeature(d.features, "vector-mask");
        }
        if (has("overlays")) {
            for (const std::string& o : Split(fields.at("overlays"), ';')) {
                const std::vector<std::string> p = Split(o, ':');
                Effect e;
                e.enabled = p[0] == "1";
                e.blend = ModeOfKey(p[1]);
                e.opacity = std::stof(p[2]);
                for (int j = 0; j < 3; ++j) e.color[j] = std::stof(p[3 + j]);
                d.effects[k].push_back(e);
            }
            node.effects = d.effects[k];
            AddFeature(d.features, "color-overlay");
        }
        if (has("othereffects")) {
            // Effects the compositor does not draw yet: listed, so that it
            // counts them.
            static const std::map<std::string, EffectKind> kinds = {
                {"drop-shadow", EffectKind::kDropShadow},
                {"inner-shadow", EffectKind::kInnerShadow},
                {"outer-glow", EffectKind::kOuterGlow},
                {"inner-glow", EffectKind::kInnerGlow},
                {"bevel", EffectKind::kBevel},
                {"satin", EffectKind::kSatin},
                {"gradient-overlay", EffectKind::kGradientOverlay},
                {"pattern-overlay", EffectKind::kPatternOverlay},
                {"stroke", EffectKind::kStroke}};
            for (const std::string& kind : Split(fields.at("othereffects"), ',')) {
                AddFeature(d.features, kind);
                Effect e;
                const auto known = kinds.find(kind);
                e.kind = known != kinds.end() ? known->second : EffectKind::kBevel;
                d.effects[k].push_back(e);
            }
            node.effects = d.effects[k];
        }
        if (has("artboard") && group) {
            const std::vector<std::string> a = Split(fields.at("artboard"), ',');
            node.artboard.present = true;
            node.artboard.rect = {std::stoi(a[0]), std::stoi(a[1]), std::stoi(a[2]),
                                  std::stoi(a[3])};
            node.artboard.transparent = a[4] == "1";
            for (int j = 0; j < 3; ++j) node.artboard.color[j] = std::stof(a[5 + j]);
        }
    }
    return true;
}

// ---- Comparison ----

struct Errors {
    double channel[4] = {0, 0, 0, 0};
};

// The stored merged image as it compares: colour matted with white (as
// Photoshop stores it; matted here when the file holds it unmatted, its
// transparent pixels not white), alpha 255 when it has none.
std::vector<std::uint8_t> Truth(std::vector<std::uint8_t> stored, bool hasAlpha)
{
    if (!hasAlpha) {
        for (std::size_t i = 3; i < stored.size(); i += 4) stored[i] = 255;
        return stored;
    }
    std::size_t clear = 0, white = 0;
    for (std::size_t i = 0; i < stored.size(); i += 4) {
        if (stored[i + 3] != 0) continue;
        ++clear;
        if (stored[i] == 255 && stored[i + 1] == 255 && stored[i + 2] == 255) ++white;
    }
    if (clear > 0 && white * 2 < clear) {
        const auto width = static_cast<std::int32_t>(stored.size() / 4);
        MatteWithWhite(stored.data(), stored.size(), width, 1, PixelFormat::kRgba8);
    }
    return stored;
}

Errors Compare(std::vector<std::uint8_t> ours, const std::vector<std::uint8_t>& truth,
               bool hasAlpha)
{
    const auto width = static_cast<std::int32_t>(ours.size() / 4);
    std::vector<std::uint8_t> alpha(ours.size() / 4);
    for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = ours[4 * i + 3];
    MatteWithWhite(ours.data(), ours.size(), width, 1, PixelFormat::kRgba8);
    Errors e;
    const double n = static_cast<double>(alpha.size());
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        for (int c = 0; c < 3; ++c) e.channel[c] += std::abs(ours[4 * i + c] - truth[4 * i + c]);
        if (hasAlpha) e.channel[3] += std::abs(alpha[i] - truth[4 * i + 3]);
    }
    for (double& v : e.channel) v /= std::max(1.0, n);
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
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: render_check [--repeat=N] CORPUS_DIR EXTRAS_DIR OUT_DIR [NAME...]\n");
        return 2;
    }
    const fs::path corpus = argv[1], extrasDir = argv[2], out = argv[3];
    fs::create_directories(out);
    std::vector<std::string> names(argv + 4, argv + argc);
    if (names.empty()) {
        for (const auto& entry : fs::directory_iterator(corpus)) {
            if (entry.path().extension() == ".psd")
                names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
    }
    std::printf(
        "file\twidth\theight\tnodes\tstatus\talpha\tmae_r\tmae_g\tmae_b\tmae_a\tread_ms\t"
        "render_ms\tnot_drawn\tfeatures\n");
    for (const std::string& name : names) {
        const std::string stem = fs::path(name).stem().string();
        zqpsd_document* doc = nullptr;
        if (zqpsd_open_file((corpus / name).string().c_str(), &doc) != ZQPSD_OK) {
            std::printf("%s\t0\t0\t0\trefused\n", name.c_str());
            continue;
        }
        const Extras extras = ReadExtras(extrasDir / (stem + ".extras"));
        // Decoding the layers counts (psd-tools' composite() decodes them);
        // opening the file does not (nor does psd-tools' open()).
        const auto start = Clock::now();
        Document d;
        if (!BuildScene(doc, extras, d)) {
            std::printf("%s\t0\t0\t0\tunreadable\n", name.c_str());
            zqpsd_close(doc);
            continue;
        }
        const double readMs = MillisecondsSince(start);
        const std::int32_t w = d.info.width, h = d.info.height;
        Scene scene;
        scene.width = w;
        scene.height = h;
        scene.nodes = d.nodes;
        std::vector<std::uint8_t> ours(static_cast<std::size_t>(w) * h * 4);
        // A document without layers is its merged image.
        std::string status = d.nodes.empty()             ? "no-layers"
                             : d.info.has_real_composite ? "compared"
                                                         : "placeholder";
        double renderMs = 0;
        std::int32_t notDrawn = 0;
        try {
            for (int k = 0; k < repeat; ++k) {
                const auto renderStart = Clock::now();
                const CZqRenderer renderer(scene);
                renderer.Render({PixelFormat::kRgba8,
                                 {0, 0, w, h},
                                 ours.data(),
                                 static_cast<std::size_t>(w) * 4,
                                 ours.size()});
                const double ms = MillisecondsSince(renderStart);
                renderMs = k == 0 ? ms : std::min(renderMs, ms);
                notDrawn = renderer.NotDrawn();
            }
        } catch (const zq::CZqError& error) {
            std::printf("%s\t%d\t%d\t%zu\trender-failed-%d\n", name.c_str(), w, h, d.nodes.size(),
                        error.Code());
            zqpsd_close(doc);
            continue;
        }
        Errors errors;
        const bool hasAlpha =
            extras.mergedChannels == 4 && extras.mergedAlpha == 3 && d.info.channels == 4;
        if (status == "compared") {
            std::vector<std::uint8_t> stored(ours.size());
            if (zqpsd_read_composite(doc, stored.data(), static_cast<std::size_t>(w) * 4,
                                     stored.size(), ZQPSD_PIXELS_RGBA) != ZQPSD_OK) {
                status = "merged-unreadable";
            } else {
                const std::vector<std::uint8_t> truth = Truth(stored, hasAlpha);
                errors = Compare(ours, truth, hasAlpha);
                // A merged image of one colour throughout, far from what its
                // layers show, is a placeholder its writer did not flag.
                bool uniform = true;
                for (std::size_t i = 4; i < stored.size() && uniform; ++i) {
                    uniform = stored[i] == stored[i % 4];
                }
                const double mean = (errors.channel[0] + errors.channel[1] + errors.channel[2]) / 3;
                if (uniform && mean > 50) AddFeature(d.features, "merged-uniform");
                WriteFile(out / (stem + ".truth"), truth);
                WriteFile(out / (stem + ".ours"), ours);
            }
        }
        zqpsd_close(doc);
        std::printf("%s\t%d\t%d\t%zu\t%s\t%d\t%.4f\t%.4f\t%.4f\t%.4f\t%.3f\t%.3f\t%d\t%s\n",
                    name.c_str(), w, h, d.nodes.size(), status.c_str(), hasAlpha ? 1 : 0,
                    errors.channel[0], errors.channel[1], errors.channel[2], errors.channel[3],
                    readMs, renderMs, notDrawn, d.features.c_str());
        std::fflush(stdout);
    }
    return 0;
}
