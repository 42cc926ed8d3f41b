// The file services the library needs: open, map read-only, write, seek.
// On Windows they are the Win32 calls themselves; elsewhere POSIX gives the
// same behaviour, including the sharing rules between readers and writers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq::platform {

#ifdef _WIN32
using FileHandle = void*;  // HANDLE
#else
using FileHandle = int;
#endif
extern const FileHandle kInvalidFile;

enum class FileAccess {
    // Opens an existing regular file for reading; other readers may share
    // it, writers may not. Nothing else (a FIFO, a device, a directory) is
    // opened, and the open never blocks.
    ReadShared,
    // Creates the file or truncates an existing one for reading and writing;
    // others may read and write it meanwhile, but a file that a reader holds
    // is not truncated. Outputs that cannot seek (FIFOs, sockets) are
    // refused.
    CreateReadWrite,
    // Creates a new file for reading and writing; fails when the path
    // exists already. Others may read and write it meanwhile.
    CreateNew,
};

// How a path's bytes are read. POSIX takes them as they are. Windows takes
// the legacy exports' paths in the ANSI code page, and the document API's,
// which are UTF-8, as UTF-16 through the wide calls, so that any name opens.
enum class PathText { SystemCodePage, Utf8 };

// Returns kInvalidFile on failure.
FileHandle OpenFile(const char* path, FileAccess access, PathText text = PathText::SystemCodePage);
// Whether the last OpenFile of this thread failed because the process may
// open no more files.
bool OpenFailedForWantOfHandles();
void CloseFile(FileHandle file);

struct MappedView {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    void* mapping = nullptr;  // Win32 mapping handle; unused elsewhere
};

// While the writer writes a regular file it holds it exclusively, so that
// no reader of this library takes the unfinished document; false when that
// cannot be had. Other outputs need no lock.
bool LockForWriting(FileHandle file);
void Unlock(FileHandle file);

// Empties a regular file that a failed save leaves, so that no reader takes
// what was written for a document.
void Discard(FileHandle file);

// Why this thread's last OpenFile or MapReadOnly failed, in the system's
// words ("No such file or directory", "Is a directory", "empty file", ...),
// into text: capacity bytes, cut to fit, zero-terminated.
void DescribeFileFailure(char* text, std::size_t capacity);

// Maps the whole file read-only. Fails on an empty file.
bool MapReadOnly(FileHandle file, MappedView* view);
void Unmap(const MappedView& view);

// Writes all count bytes at the current position; false when any is lost.
bool WriteAll(FileHandle file, const void* data, std::size_t count);

// Writes all count bytes at a byte offset from the start, leaving the
// current position where it was; false when any is lost.
bool WriteAt(FileHandle file, std::int64_t offset, const void* data, std::size_t count);

}  // namespace zq::platform
