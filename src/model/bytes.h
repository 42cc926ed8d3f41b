// A run of bytes that the model holds: a range of a source document, kept as
// an offset so that every read of it goes through the source's guard, or
// bytes of the model's own. Copies share what they hold.
#pragma once

#include "model/source.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zq::model {

class Bytes {
public:
    Bytes() = default;
    static Bytes Own(std::vector<std::uint8_t> bytes);
    static Bytes InSource(std::shared_ptr<const Source> source, std::int64_t offset,
                          std::int64_t size);

    std::int64_t Size() const { return size_; }
    // size bytes from offset on, of the same bytes (within them).
    Bytes Slice(std::int64_t offset, std::int64_t size) const;
    bool Empty() const { return size_ == 0; }
    // The source it lies in; null for bytes of its own.
    const Source* From() const { return source_.get(); }
    std::int64_t Offset() const { return offset_; }

    // Copies every byte into out (Size() bytes), reading a source under its
    // guard.
    void CopyTo(std::uint8_t* out) const;
    std::vector<std::uint8_t> ToVector() const;
    // The bytes where they lie: reads of a source's bytes must run under its
    // guard (Source::Read).
    const std::uint8_t* Data() const;

    friend bool operator==(const Bytes& a, const Bytes& b);

private:
    std::shared_ptr<const Source> source_;
    std::shared_ptr<const std::vector<std::uint8_t>> own_;
    std::int64_t offset_ = 0;
    std::int64_t size_ = 0;
};

}  // namespace zq::model
