// Action descriptors: the typed key-value trees in which later versions of
// the format keep a layer's settings (fill layers, adjustments, layer
// effects, artboards, ...). A tree is read here, in one place, for every
// block that holds one; what a key means is for the reader of that block.
//
// A descriptor is a class id and a list of items, each a key and a value;
// a value is a number, a flag, a text, an enumeration, a nested descriptor,
// a list of values, or one of the rarer kinds kept as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zq::blocks {

struct DescriptorItem;

struct DescriptorValue {
    enum class Type : std::uint8_t {
        kDescriptor,    // "Objc", "GlbO": classId and items
        kObjectArray,   // "ObAr": classId and items, each usually unit floats
        kList,          // "VlLs": values
        kReference,     // "obj ": values, each a reference form
        kDouble,        // "doub": number
        kUnitFloat,     // "UntF": unit and number
        kUnitFloats,    // "UnFl": unit and numbers
        kInteger,       // "long", "Idnt", "indx", "rele" (the offset): number
        kLargeInteger,  // "comp": number
        kBoolean,       // "bool": number 0 or 1
        kText,          // "TEXT": text, UTF-8
        kEnum,          // "enum", "Enmr": enumType and text (the value)
        kClass,         // "type", "GlbC", "Clss", "prop": classId (text: the key of "prop")
        kName,          // "name": classId and text
        kRaw,           // "tdta", "alis", "Pth ": raw
    };

    Type type = Type::kDescriptor;
    double number = 0;
    // The unit of a unit float: "#Pxl", "#Prc", "#Ang", "#Rsl", "#Pnt", ...
    char unit[4] = {};
    std::string classId;
    std::string enumType;
    std::string text;
    std::vector<double> numbers;
    std::vector<std::uint8_t> raw;
    std::vector<DescriptorValue> values;
    std::vector<DescriptorItem> items;

    // The value of key among items; null when absent.
    const DescriptorValue* Find(std::string_view key) const;
    // The nested descriptor of key; null when absent or not a descriptor.
    const DescriptorValue* Object(std::string_view key) const;
    // The list of key; null when absent or not a list.
    const DescriptorValue* List(std::string_view key) const;
    // A number of key (double, unit float, integer or boolean); fallback
    // when absent or of another type.
    double Number(std::string_view key, double fallback) const;
    bool Flag(std::string_view key, bool fallback) const;
    // The value of an enumeration, or a text; empty when absent.
    std::string_view Enum(std::string_view key) const;
    // The unit of a unit float (four characters); empty when absent.
    std::string_view UnitOf(std::string_view key) const;
};

struct DescriptorItem {
    std::string key;
    DescriptorValue value;
};

using Descriptor = DescriptorValue;

// Nesting deeper than this is refused: no setting needs it, and it bounds
// the parser's stack.
inline constexpr int kMaxDescriptorDepth = 32;
// More values than this in one tree are refused too: settings hold
// hundreds, and it bounds the memory a hostile block can make the parser
// take (a value is a few hundred bytes; a value's bytes in the file can be
// as few as five).
inline constexpr std::size_t kMaxDescriptorValues = std::size_t{1} << 17;

// The descriptor at the start of bytes (its name, class id, items), and in
// *used how many bytes it took; nothing when bytes do not hold a whole one.
std::optional<Descriptor> ParseDescriptor(std::span<const std::uint8_t> bytes,
                                          std::size_t* used = nullptr);

// A block that starts with a 32-bit descriptor version (16) and then the
// descriptor, as most blocks that hold one do.
std::optional<Descriptor> ParseVersionedDescriptor(std::span<const std::uint8_t> bytes);

}  // namespace zq::blocks
