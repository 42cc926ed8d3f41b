/*
 * Writes a Manifest as JSON text and reads such text back. ManifestJson joins the text by hand
 * from the layer and image helpers. ParseManifest parses the whole text first, then wraps each
 * object in a Reader that checks types and ranges and throws a Failure naming the object and
 * member at fault. Optional members get defaults, so a short hand-written manifest can be read,
 * while "layers" and each layer's "bounds" are required. Members that the reader does not ask for
 * are ignored.
 */
#include "manifest.h"

#include "failure.h"
#include "json.h"
#include "layer_json.h"
#include "layer_kind.h"
#include "text.h"

#include <cstring>
#include <limits>

namespace zqtool {

namespace {

// "file" is written even without an image, as null, whereas "pngDepth" appears only for a file
// whose depth is not 8 and "error" only after a failure. An error without a status gets a null
// status, which Image reads back as no status rather than as 0.
std::string ImageMembers(const ManifestImage& image)
{
    std::string text = "\"file\": " + (image.file ? JsonQuoteUtf8(*image.file) : "null");
    if (image.file && image.pngDepth != 8)
        text += ", \"pngDepth\": " + std::to_string(image.pngDepth);
    if (image.failure) {
        const auto& status = image.failure->status;
        text += ", \"error\": {\"status\": " + (status ? std::to_string(*status) : "null") +
                ", \"message\": " + JsonQuoteUtf8(image.failure->message) + "}";
    }
    return text;
}

}  // namespace

std::string ManifestJson(const Manifest& manifest)
{
    std::string layers;
    for (const ManifestLayer& layer : manifest.layers) {
        // The first layer is preceded by a bare line break and later ones by a comma as well, so
        // no comma trails. "bounds" is the rectangle of the image and "layerBounds" that of the
        // layer itself.
        layers += std::string(layers.empty() ? "\n" : ",\n") + "    {" +
                  JsonLayerMembers(layer.info, layer.image.bounds) +
                  ", \"layerBounds\": " + JsonRect(layer.info.bounds) + ", " +
                  ImageMembers(layer.image) + "}";
    }
    return "{\n  \"source\": " + JsonQuoteUtf8(manifest.source) +
           ",\n  \"width\": " + std::to_string(manifest.width) +
           ",\n  \"height\": " + std::to_string(manifest.height) +
           ",\n  \"version\": " + std::to_string(manifest.version) +
           ",\n  \"mode\": " + JsonQuoteUtf8(ModeName(manifest.mode)) +
           ",\n  \"depth\": " + std::to_string(manifest.depth) +
           ",\n  \"canvas\": " + (manifest.canvas ? "true" : "false") +
           ",\n  \"trim\": " + (manifest.trim ? "true" : "false") + ",\n  \"composite\": {" +
           ImageMembers(manifest.composite) +
           ", \"bounds\": " + JsonRect(manifest.composite.bounds) + "},\n  \"layers\": [" + layers +
           (layers.empty() ? "" : "\n  ") + "]\n}\n";
}

namespace {

// Reads members of one object, naming the object in its complaints.
class Reader {
public:
    // Keeps a reference to the object, not a copy, so the parsed JSON must outlive the Reader.
    // Anything but an object is refused here, which lets the other methods look up members without
    // checking again.
    Reader(const Json& object, std::string label) : object_(object), label_(std::move(label))
    {
        if (!object_.is_object()) Fail("", "is not an object");
    }

    [[noreturn]] void Fail(const std::string& member, const std::string& what) const
    {
        throw Failure{kExitFailed,
                      label_ + (member.empty() ? "" : ": \"" + member + "\"") + " " + what};
    }

    // The member, or null when it is missing (or null and not required).
    const Json* Get(const std::string& member, Json::value_t type, const char* typeName,
                    bool required) const
    {
        const Json* value = FindMember(object_, member);
        // A null counts as missing only for an optional member; for a required one it reaches the
        // type test below and fails there.
        if (value == nullptr || (value->is_null() && !required)) {
            if (required) Fail(member, "is missing");
            return nullptr;
        }
        // Any number passes when an integer is asked for, so that Integer can refuse 1.5 with a
        // message that gives the allowed range.
        const bool number = type == Json::value_t::number_integer && value->is_number();
        if (!number && value->type() != type) Fail(member, std::string("must be ") + typeName);
        return value;
    }

    std::int64_t Integer(const std::string& member, std::int64_t fallback, std::int64_t min,
                         std::int64_t max) const
    {
        const Json* value = Get(member, Json::value_t::number_integer, "a number", false);
        if (value == nullptr) return fallback;
        // The 0 only keeps get from converting a value that int64 cannot hold; the test below
        // refuses such a value whatever the range.
        const std::int64_t number = IsWholeNumber(*value) ? value->get<std::int64_t>() : 0;
        if (!IsWholeNumber(*value) || number < min || number > max) {
            Fail(member, "must be a whole number from " + std::to_string(min) + " to " +
                             std::to_string(max));
        }
        return number;
    }

    bool Boolean(const std::string& member, bool fallback) const
    {
        const Json* value = Get(member, Json::value_t::boolean, "true or false", false);
        return value == nullptr ? fallback : value->get<bool>();
    }

    std::optional<std::string> String(const std::string& member, bool required) const
    {
        const Json* value = Get(member, Json::value_t::string, "a string", required);
        if (value == nullptr) return std::nullopt;
        return value->get<std::string>();
    }

    // A missing optional rectangle gives all zeros, and so does each side missing from one that is
    // present. The sides are checked only against int32, not against each other.
    RECT Rect(const std::string& member, bool required) const
    {
        const Json* value = Get(member, Json::value_t::object, "an object", required);
        if (value == nullptr) return RECT{};
        // The nested label makes a complaint name the whole path, such as: layer 3: "bounds":
        // "left" must be a whole number.
        const Reader rect(*value, label_ + ": \"" + member + "\"");
        constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
        constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
        const RECT r{static_cast<std::int32_t>(rect.Integer("left", 0, kMin, kMax)),
                     static_cast<std::int32_t>(rect.Integer("top", 0, kMin, kMax)),
                     static_cast<std::int32_t>(rect.Integer("right", 0, kMin, kMax)),
                     static_cast<std::int32_t>(rect.Integer("bottom", 0, kMin, kMax))};
        return r;
    }

    ManifestImage Image(bool boundsRequired) const
    {
        ManifestImage image;
        image.bounds = Rect("bounds", boundsRequired);
        image.file = String("file", false);
        if (const Json* error = Get("error", Json::value_t::object, "an object", false)) {
            const Reader failure(*error, label_ + ": \"error\"");
            // The presence of the "error" object is what marks a failure, even when it holds
            // neither status nor message.
            ImageFailure& reason = image.failure.emplace();
            // Looked up directly because Integer gives the fallback for a missing status, which
            // could not be told from a real 0.
            const Json* status = FindMember(failure.Object(), "status");
            if (status != nullptr && !status->is_null()) {
                reason.status =
                    static_cast<std::int32_t>(failure.Integer("status", 0, INT32_MIN, INT32_MAX));
            }
            reason.message = failure.String("message", false).value_or("");
        }
        return image;
    }

    const Json& Object() const { return object_; }
    const std::string& Label() const { return label_; }

private:
    const Json& object_;
    std::string label_;
};

// Fills a layer from its object. The index is the position in the array, whatever "index" says,
// and parent and depth are not read, so they keep LayerInfo's defaults.
ManifestLayer ReadLayer(const Reader& layer, std::int32_t index)
{
    ManifestLayer entry;
    LayerInfo& info = entry.info;
    entry.image = layer.Image(true);
    info.index = index;
    // Without "layerBounds" the layer is taken to be as large as its image. Once the member is
    // present it must be an object, so a null there is an error.
    info.bounds = FindMember(layer.Object(), "layerBounds") != nullptr
                      ? layer.Rect("layerBounds", true)
                      : entry.image.bounds;
    info.name = layer.String("name", false).value_or("");
    info.kindName = layer.String("kind", false).value_or("pixel");
    // The record kind follows from the name alone: "levels" gives a pixel record, "artboard" a
    // group start, and an unknown name -1, which is refused.
    info.kind = RecordKindOfName(info.kindName);
    if (info.kind < 0) {
        layer.Fail("kind",
                   "must be a layer kind, such as \"pixel\", \"group\", \"group-end\" or "
                   "\"type\"");
    }
    info.visible = layer.Boolean("visible", true);
    // Converted before the length test, so that a character beyond ASCII counts as one byte and
    // not as its two in UTF-8.
    const std::string blend = Utf8ToLatin1(layer.String("blendMode", false).value_or("norm"));
    if (blend.size() > 4) layer.Fail("blendMode", "must be a key of at most 4 characters");
    info.blendMode = blend;
    info.opacity = static_cast<std::int32_t>(layer.Integer("opacity", 255, 0, 255));
    info.hasMask = layer.Boolean("hasMask", false);
    info.maskEnabled = layer.Boolean("maskEnabled", true);
    info.groupId = static_cast<std::int32_t>(layer.Integer("groupId", 0, INT32_MIN, INT32_MAX));
    return entry;
}

}  // namespace

Manifest ParseManifest(const std::string& text, const std::string& label)
{
    // Lives until the function returns, as the Readers below refer into it; the Manifest gets its
    // own strings and numbers.
    Json root;
    try {
        root = ParseJson(text);
    } catch (const JsonError& e) {
        throw Failure{kExitFailed, label + ": not a valid manifest: " + e.what()};
    }
    const Reader top(root, label);
    Manifest manifest;
    manifest.source = top.String("source", false).value_or("");
    manifest.width = static_cast<std::int32_t>(top.Integer("width", 0, 0, INT32_MAX));
    manifest.height = static_cast<std::int32_t>(top.Integer("height", 0, 0, INT32_MAX));
    manifest.canvas = top.Boolean("canvas", false);
    manifest.trim = top.Boolean("trim", false);
    if (const Json* composite = top.Get("composite", Json::value_t::object, "an object", false)) {
        manifest.composite = Reader(*composite, label + ": composite").Image(false);
    }
    // Get throws when "layers" is missing or not an array, so the pointer is never null here; an
    // empty array gives a manifest without layers.
    const Json* layers = top.Get("layers", Json::value_t::array, "an array", true);
    for (std::size_t i = 0; i < layers->size(); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        manifest.layers.push_back(
            ReadLayer(Reader((*layers)[i], label + ": layer " + std::to_string(i)), index));
    }
    return manifest;
}

}  // namespace zqtool
