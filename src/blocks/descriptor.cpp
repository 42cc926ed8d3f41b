/*
 * Parses the binary descriptor format into a tree of DescriptorValue and looks values up in it by
 * key. ParseVersionedDescriptor checks the version and calls ParseDescriptor, which runs
 * CZqDescriptorParser over the bytes. Inside the parser Body, Values and Value call each other to
 * follow the nesting, all moving one shared cursor. Any error abandons the whole tree, so a caller
 * gets a complete descriptor or none. The lookups never fail: a missing key or an unfitting type
 * gives null, an empty view or the caller's fallback.
 */
#include "blocks/descriptor.h"

#include "common/error.h"
#include "common/text.h"
#include "format/byte_cursor.h"
#include "format/psd_format.h"

#include <algorithm>
#include <cstring>

namespace zq::blocks {

namespace {

using Type = DescriptorValue::Type;

// The array size admits only four-character names plus their terminator, checked at compile time.
bool Is(const std::uint8_t* code, const char (&name)[5])
{
    return std::memcmp(code, name, 4) == 0;
}

// Reads one descriptor tree from a cursor that raises on any read outside
// the bytes; the caller turns that into "no descriptor".
class CZqDescriptorParser {
public:
    // Keeps a reference to the cursor, so ParseDescriptor can read from it afterwards how far the
    // parse came.
    explicit CZqDescriptorParser(CZqByteCursor& in) : in_(in) {}

    // Name, class id, then the items.
    void Body(DescriptorValue& out, int depth)
    {
        SkipUnicode();
        out.classId = Key();
        const std::uint32_t count = in_.U32();
        // Each item takes at least a key length, a code and a type code: a
        // count beyond what the bytes can hold is cut off by the first read
        // that fails, and never reserved.
        out.items.reserve(std::min<std::int64_t>(count, in_.Remaining() / 12));
        for (std::uint32_t i = 0; i < count; ++i) {
            // Filled in place. The reference stays valid because nested values add to their own
            // vectors, not to this one.
            DescriptorItem& item = out.items.emplace_back();
            item.key = Key();
            Value(in_.Take(4), item.value, depth);
        }
    }

private:
    // A key or class id: a length and that many bytes, or a four-character
    // code when the length is 0.
    std::string Key()
    {
        const std::uint32_t length = in_.U32();
        // Length 8 is followed by a name such as "redFloat"; length 0 by a four-byte code such as
        // "Rd  ", spaces included.
        const std::int64_t size = length == 0 ? psd::kDescriptorCodeSize : length;
        const std::uint8_t* bytes = in_.Take(size);
        return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    }

    std::string Unicode()
    {
        const std::uint32_t count = in_.U32();
        // Taken before the string is allocated, so a count the bytes cannot hold raises first.
        const std::uint8_t* bytes = in_.Take(std::int64_t{count} * 2);
        std::u16string units(count, u'\0');
        for (std::uint32_t i = 0; i < count; ++i) {
            // The high byte comes first: 0x00 0x41 is U+0041, "A".
            units[i] = static_cast<char16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
        }
        return text::Utf16ToUtf8(units);
    }
    // Has to pass over the same layout that Unicode reads.
    void SkipUnicode() { in_.Take(std::int64_t{in_.U32()} * 2); }

    // List elements have no keys. The smallest is a four-byte type code with a one-byte boolean,
    // hence the 5 in the reserve.
    void Values(DescriptorValue& out, int depth)
    {
        const std::uint32_t count = in_.U32();
        out.values.reserve(std::min<std::int64_t>(count, in_.Remaining() / 5));
        for (std::uint32_t i = 0; i < count; ++i) {
            Value(in_.Take(4), out.values.emplace_back(), depth);
        }
    }

    // Reads what follows a type code, which the caller has already taken. Each branch must consume
    // its value exactly, because nothing marks where the next one starts. Integers, doubles and
    // booleans all end up in the one number field.
    void Value(const std::uint8_t* code, DescriptorValue& out, int depth)
    {
        // The depth limit bounds the recursion, and with it the stack. The other limit counts
        // values over the whole tree, so wide nesting is bounded too.
        if (depth >= kMaxDescriptorDepth || ++values_ > kMaxDescriptorValues) {
            throw CZqError(ZQPSD_ERR_INVALID);
        }
        if (Is(code, psd::kValueDescriptor) || Is(code, psd::kValueGlobalObject)) {
            out.type = Type::kDescriptor;
            Body(out, depth + 1);
        } else if (Is(code, psd::kValueObjectArray)) {
            out.type = Type::kObjectArray;
            in_.U32();  // the number of objects the arrays hold
            Body(out, depth + 1);
        } else if (Is(code, psd::kValueList)) {
            out.type = Type::kList;
            Values(out, depth + 1);
        } else if (Is(code, psd::kValueReference)) {
            out.type = Type::kReference;
            Values(out, depth + 1);
        } else if (Is(code, psd::kValueDouble)) {
            out.type = Type::kDouble;
            out.number = in_.F64();
        } else if (Is(code, psd::kValueUnitFloat)) {
            out.type = Type::kUnitFloat;
            // Four characters without a terminating zero; UnitOf returns them with an explicit
            // length.
            std::memcpy(out.unit, in_.Take(4), 4);
            out.number = in_.F64();
        } else if (Is(code, psd::kValueUnitFloats)) {
            out.type = Type::kUnitFloats;
            std::memcpy(out.unit, in_.Take(4), 4);
            const std::uint32_t count = in_.U32();
            // Take checks the count against the bytes that are left, so the resize below cannot be
            // driven by a count with no data behind it.
            const std::uint8_t* bytes = in_.Take(std::int64_t{count} * 8);
            CZqByteCursor numbers(bytes, std::int64_t{count} * 8);
            out.numbers.resize(count);
            for (double& number : out.numbers) number = numbers.F64();
        } else if (Is(code, psd::kValueInteger) || Is(code, psd::kReferenceIdentifier) ||
                   Is(code, psd::kReferenceIndex)) {
            out.type = Type::kInteger;
            out.number = in_.I32();
        } else if (Is(code, psd::kValueLargeInteger)) {
            out.type = Type::kLargeInteger;
            // A double holds integers exactly only up to 2^53; larger ones are rounded.
            out.number = static_cast<double>(static_cast<std::int64_t>(in_.U64()));
        } else if (Is(code, psd::kValueBoolean)) {
            out.type = Type::kBoolean;
            out.number = in_.U8() != 0 ? 1 : 0;
        } else if (Is(code, psd::kValueText)) {
            out.type = Type::kText;
            out.text = Unicode();
        } else if (Is(code, psd::kValueEnum)) {
            out.type = Type::kEnum;
            out.enumType = Key();
            out.text = Key();
        } else if (Is(code, psd::kReferenceEnum)) {
            out.type = Type::kEnum;
            // The reference forms start with a name and a class id, which the plain enum above
            // does not have.
            SkipUnicode();
            out.classId = Key();
            out.enumType = Key();
            out.text = Key();
        } else if (Is(code, psd::kValueClass) || Is(code, psd::kValueGlobalClass) ||
                   Is(code, psd::kReferenceClass)) {
            out.type = Type::kClass;
            SkipUnicode();
            out.classId = Key();
        } else if (Is(code, psd::kReferenceProperty)) {
            out.type = Type::kClass;
            SkipUnicode();
            out.classId = Key();
            out.text = Key();
        } else if (Is(code, psd::kReferenceOffset)) {
            out.type = Type::kInteger;
            SkipUnicode();
            out.classId = Key();
            out.number = in_.U32();
        } else if (Is(code, psd::kReferenceName)) {
            out.type = Type::kName;
            SkipUnicode();
            out.classId = Key();
            out.text = Unicode();
        } else if (Is(code, psd::kValueRawData) || Is(code, psd::kValueAlias) ||
                   Is(code, psd::kValuePath)) {
            out.type = Type::kRaw;
            const std::uint32_t size = in_.U32();
            const std::uint8_t* bytes = in_.Take(size);
            // Copied, so the tree does not depend on the input bytes once it is parsed.
            out.raw.assign(bytes, bytes + size);
        } else {
            // A type this reader does not know: its size is unknown, so
            // nothing after it can be read.
            throw CZqError(ZQPSD_ERR_INVALID);
        }
    }

    CZqByteCursor& in_;
    // Counts over the whole parse, not per level.
    std::size_t values_ = 0;
};

}  // namespace

// A linear search at this level only; the first of duplicate keys wins. The pointer leads into
// items and is good only while the descriptor lives unchanged.
const DescriptorValue* DescriptorValue::Find(std::string_view key) const
{
    for (const DescriptorItem& item : items) {
        if (item.key == key) return &item.value;
    }
    return nullptr;
}

const DescriptorValue* DescriptorValue::Object(std::string_view key) const
{
    const DescriptorValue* value = Find(key);
    // An object array has the same fields but is not accepted here.
    return value != nullptr && value->type == Type::kDescriptor ? value : nullptr;
}

const DescriptorValue* DescriptorValue::List(std::string_view key) const
{
    const DescriptorValue* value = Find(key);
    return value != nullptr && value->type == Type::kList ? value : nullptr;
}

// A value of another type is treated like a missing one. A unit float is returned as stored,
// whatever its unit; callers that care ask UnitOf.
double DescriptorValue::Number(std::string_view key, double fallback) const
{
    const DescriptorValue* value = Find(key);
    if (value == nullptr) return fallback;
    switch (value->type) {
        case Type::kDouble:
        case Type::kUnitFloat:
        case Type::kInteger:
        case Type::kLargeInteger:
        case Type::kBoolean: return value->number;
        default: return fallback;
    }
}

// Strict about the type: an integer 1 is not a flag and gives the fallback.
bool DescriptorValue::Flag(std::string_view key, bool fallback) const
{
    const DescriptorValue* value = Find(key);
    return value != nullptr && value->type == Type::kBoolean ? value->number != 0 : fallback;
}

// Also accepts plain text. The view points into the descriptor, so it must not outlive it.
std::string_view DescriptorValue::Enum(std::string_view key) const
{
    const DescriptorValue* value = Find(key);
    return value != nullptr && (value->type == Type::kEnum || value->type == Type::kText)
               ? std::string_view(value->text)
               : std::string_view();
}

std::string_view DescriptorValue::UnitOf(std::string_view key) const
{
    const DescriptorValue* value = Find(key);
    return value != nullptr && value->type == Type::kUnitFloat ? std::string_view(value->unit, 4)
                                                               : std::string_view();
}

// Bytes after the descriptor are allowed; used reports how many were consumed and is left unset on
// failure.
std::optional<Descriptor> ParseDescriptor(std::span<const std::uint8_t> bytes, std::size_t* used)
{
    CZqByteCursor in(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    Descriptor descriptor;
    try {
        CZqDescriptorParser(in).Body(descriptor, 0);
    } catch (const CZqError&) {
        return std::nullopt;
    }
    if (used != nullptr) *used = static_cast<std::size_t>(in.Offset());
    return descriptor;
}

std::optional<Descriptor> ParseVersionedDescriptor(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 4) return std::nullopt;
    // This cursor covers the version alone; the rest is parsed with a fresh one that starts after
    // it.
    CZqByteCursor in(bytes.data(), 4);
    if (in.U32() != psd::kDescriptorVersion) return std::nullopt;
    return ParseDescriptor(bytes.subspan(4));
}

}  // namespace zq::blocks
