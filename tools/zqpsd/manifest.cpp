/*
 * Writes a manifest as JSON text and reads such text back into the same structures. ManifestJson
 * joins the text by hand, and ParseManifest walks the parsed tree through Reader objects, one for
 * each JSON object, which check kinds and ranges and supply defaults. A value that does not fit
 * ends the whole parse with a Failure whose label leads to the member. Members that nothing asks
 * for are ignored, among them a layer's "index": its place in the array decides.
 */
#include "manifest.h"

#include "failure.h"
#include "json.h"
#include "layer_json.h"
#include "text.h"

#include <cstring>
#include <limits>

namespace zqtool {

namespace {

// The "file" member is always written, as null when there is no file, whereas "error" appears only
// for a failure. Image reads both back.
std::string ImageMembers(const ManifestImage& image)
{
    std::string text = "\"file\": " + (image.file ? JsonQuoteUtf8(*image.file) : "null");
    if (image.failure) {
        // A failure without a status code is written with a null status, which keeps it apart from
        // a status of 0.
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
        // An empty string marks the first layer, so the comma goes before each later one and none
        // trails: "\n    {...},\n    {...}".
        layers += std::string(layers.empty() ? "\n" : ",\n") + "    {" +
                  JsonLayerMembers(layer.info, layer.image.bounds) +
                  ", \"layerBounds\": " + JsonRect(layer.info.bounds) + ", " +
                  ImageMembers(layer.image) + "}";
    }
    return "{\n  \"source\": " + JsonQuoteUtf8(manifest.source) +
           ",\n  \"width\": " + std::to_string(manifest.width) +
           ",\n  \"height\": " + std::to_string(manifest.height) +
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
    // Only a reference to the object is kept, so the parsed tree must outlive the reader. The
    // label is a copy.
    Reader(const JsonValue& object, std::string label) : object_(object), label_(std::move(label))
    {
        if (object_.kind != JsonValue::Kind::Object) Fail("", "is not an object");
    }

    // With the label "m.json: layer 2" and the member "opacity" the message begins: m.json: layer
    // 2: "opacity" must be. An empty member name blames the object itself.
    [[noreturn]] void Fail(const std::string& member, const std::string& what) const
    {
        throw Failure{kExitFailed,
                      label_ + (member.empty() ? "" : ": \"" + member + "\"") + " " + what};
    }

    // Returns null only for an optional member that is absent or null. A required member therefore
    // never gives null, and callers may use the result unchecked.
    const JsonValue* Get(const std::string& member, JsonValue::Kind kind, const char* kindName,
                         bool required) const
    {
        const JsonValue* value = object_.Find(member);
        if (value == nullptr || (value->IsNull() && !required)) {
            if (required) Fail(member, "is missing");
            return nullptr;
        }
        // A required member that is null also ends here, refused for its kind and not as missing.
        if (value->kind != kind) Fail(member, std::string("must be ") + kindName);
        return value;
    }

    // The fallback is returned without a range check. A value from the text lies within min and
    // max, which is what lets callers narrow the result to 32 bits without loss.
    std::int64_t Integer(const std::string& member, std::int64_t fallback, std::int64_t min,
                         std::int64_t max) const
    {
        const JsonValue* value = Get(member, JsonValue::Kind::Number, "a number", false);
        if (value == nullptr) return fallback;
        if (!value->whole || value->number < min || value->number > max) {
            Fail(member, "must be a whole number from " + std::to_string(min) + " to " +
                             std::to_string(max));
        }
        return value->number;
    }

    bool Boolean(const std::string& member, bool fallback) const
    {
        const JsonValue* value = Get(member, JsonValue::Kind::Bool, "true or false", false);
        return value == nullptr ? fallback : value->boolean;
    }

    // An absent member gives no value, which stays distinct from an empty string; Image relies on
    // this for "file".
    std::optional<std::string> String(const std::string& member, bool required) const
    {
        const JsonValue* value = Get(member, JsonValue::Kind::String, "a string", required);
        if (value == nullptr) return std::nullopt;
        return value->text;
    }

    // "required" concerns the rectangle as a whole: a side left out counts as 0 even then, and the
    // order of the sides is not checked. An absent optional rectangle is all zeros.
    RECT Rect(const std::string& member, bool required) const
    {
        const JsonValue* value = Get(member, JsonValue::Kind::Object, "an object", required);
        if (value == nullptr) return RECT{};
        // The longer label makes a complaint about a side name the rectangle too, as in: layer 2:
        // "bounds": "left" must be.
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
        // The presence of the object makes it a failure, even when it is empty; the message is
        // then empty and the status unset.
        if (const JsonValue* error = Get("error", JsonValue::Kind::Object, "an object", false)) {
            const Reader failure(*error, label_ + ": \"error\"");
            ImageFailure& reason = image.failure.emplace();
            // Looked up directly because Integer would return its fallback for an absent status,
            // which could not be told from a real 0.
            const JsonValue* status = failure.Object().Find("status");
            if (status != nullptr && !status->IsNull()) {
                reason.status =
                    static_cast<std::int32_t>(failure.Integer("status", 0, INT32_MIN, INT32_MAX));
            }
            reason.message = failure.String("message", false).value_or("");
        }
        return image;
    }

    const JsonValue& Object() const { return object_; }
    const std::string& Label() const { return label_; }

private:
    const JsonValue& object_;
    std::string label_;
};

// Cuts longer text without complaint and adds no ending zero, so text that fills the target has
// none. Bytes past the text are left as they were.
void CopyText(char* target, std::size_t capacity, const std::string& text)
{
    std::memcpy(target, text.data(), std::min(text.size(), capacity));
}

ManifestLayer ReadLayer(const Reader& layer, std::int32_t index)
{
    ManifestLayer entry;
    PsdLayerInfo& info = entry.info;
    entry.image = layer.Image(true);
    info.index = index;
    // Without "layerBounds" the layer takes the image's rectangle. A null one is refused, since
    // the member is found and then read as required.
    info.bounds = layer.Object().Find("layerBounds") != nullptr ? layer.Rect("layerBounds", true)
                                                                : entry.image.bounds;
    // The cut to the maximum length comes after the conversion, so it counts Latin-1 bytes and
    // cannot split a UTF-8 sequence.
    CopyText(info.name, ZQPSD_MAX_NAME_LENGTH,
             Utf8ToLatin1(layer.String("name", false).value_or("")));
    info.visible = layer.Boolean("visible", true) ? 1 : 0;
    const std::string blend = Utf8ToLatin1(layer.String("blendMode", false).value_or("norm"));
    // Unlike a name, a key that is too long is refused: cutting it would yield a different key.
    if (blend.size() > sizeof info.blendMode) {
        layer.Fail("blendMode", "must be a key of at most 4 characters");
    }
    CopyText(info.blendMode, sizeof info.blendMode, blend);
    info.opacity = static_cast<std::int32_t>(layer.Integer("opacity", 255, 0, 255));
    info.maskEnabled = layer.Boolean("maskEnabled", true) ? 1 : 0;
    info.groupId = static_cast<std::int32_t>(layer.Integer("groupId", 0, INT32_MIN, INT32_MAX));
    return entry;
}

}  // namespace

Manifest ParseManifest(const std::string& text, const std::string& label)
{
    JsonValue root;
    try {
        root = ParseJson(text);
    } catch (const JsonError& e) {
        // Bad syntax is reported as the same Failure that Reader throws, so callers have one type
        // to handle.
        throw Failure{kExitFailed, label + ": not a valid manifest: " + e.what()};
    }
    const Reader top(root, label);
    Manifest manifest;
    manifest.source = top.String("source", false).value_or("");
    manifest.width = static_cast<std::int32_t>(top.Integer("width", 0, 0, INT32_MAX));
    manifest.height = static_cast<std::int32_t>(top.Integer("height", 0, 0, INT32_MAX));
    manifest.canvas = top.Boolean("canvas", false);
    manifest.trim = top.Boolean("trim", false);
    if (const JsonValue* composite =
            top.Get("composite", JsonValue::Kind::Object, "an object", false)) {
        // The composite may go without bounds, while every layer must have them.
        manifest.composite = Reader(*composite, label + ": composite").Image(false);
    }
    // The array must be there but may be empty, which gives a manifest without layers.
    const JsonValue* layers = top.Get("layers", JsonValue::Kind::Array, "an array", true);
    for (std::size_t i = 0; i < layers->items.size(); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        // Layers are counted from 0 in messages, the same number that becomes info.index.
        manifest.layers.push_back(
            ReadLayer(Reader(layers->items[i], label + ": layer " + std::to_string(i)), index));
    }
    return manifest;
}

}  // namespace zqtool
