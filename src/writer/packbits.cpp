#include "writer/packbits.h"

#include <cstring>

namespace zq {

namespace {

constexpr std::size_t kLongestRun = 128;

}  // namespace

std::size_t PackBitsEncode(const std::uint8_t* row, std::size_t count, std::uint8_t* out)
{
    std::uint8_t* const first = out;
    std::size_t start = 0;   // first input byte of the pending run
    std::size_t length = 1;  // bytes (literal) or copies (repeat) in it
    bool repeat = false;

    const auto emit = [&]() {
        if (repeat) {
            *out++ = static_cast<std::uint8_t>(257 - length);
            *out++ = row[start];
        } else {
            *out++ = static_cast<std::uint8_t>(length - 1);
            std::memcpy(out, row + start, length);
            out += length;
        }
    };

    for (std::size_t i = 1; i < count; ++i) {
        if (length == kLongestRun) {
            emit();
            start = i;
            length = 1;
            repeat = false;
            continue;
        }
        if (row[i] == row[i - 1]) {
            if (repeat) {
                ++length;
            } else if (length == 1) {
                repeat = true;
                length = 2;
            } else {
                emit();
                start = i;
                length = 1;
            }
        } else if (repeat) {
            emit();
            start = i;
            length = 1;
            repeat = false;
        } else {
            ++length;
        }
    }
    emit();
    return static_cast<std::size_t>(out - first);
}

std::size_t BuildConstantRow(std::uint8_t value, std::uint64_t width, std::uint8_t* out)
{
    const std::uint64_t fullRuns = width / kLongestRun;
    const std::uint64_t rest = width % kLongestRun;
    std::uint8_t* at = out;
    for (std::uint64_t k = 0; k < fullRuns; ++k) {
        at[0] = 0x81;
        at[1] = value;
        at += 2;
    }
    if (rest > 0) {
        // 1 - r as a signed byte: a repeat of r for r >= 2, the literal
        // header 00 for a single byte.
        at[0] = static_cast<std::uint8_t>(1 - rest);
        at[1] = value;
        at += 2;
    }
    return static_cast<std::size_t>(at - out);
}

}  // namespace zq
