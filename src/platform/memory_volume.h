// WebAssembly has no file system: the library's files live in a volume in
// the module's own memory, where the file services of platform/file.h find
// them by path. The host puts a document there to read it by path, and
// takes out a document that the writer wrote.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq::platform {

// Stores a copy of size bytes under path, replacing a file there; false when
// memory runs out or a reader holds the file (as a writer would be refused).
bool PutVolumeFile(const char* path, const void* data, std::size_t size);

// Removes the file at path from the volume and hands its bytes over: *data
// (to be freed with std::free) and *size, or null and 0 for an empty file.
// False when there is no such file or a reader still holds it.
bool TakeVolumeFile(const char* path, std::uint8_t** data, std::size_t* size);

}  // namespace zq::platform
