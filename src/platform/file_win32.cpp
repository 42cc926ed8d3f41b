#include "platform/file.h"
#include "platform/wide_path.h"

#include <cstdint>
#include <cstdio>
#include <windows.h>

namespace zq::platform {

const FileHandle kInvalidFile = INVALID_HANDLE_VALUE;

namespace {

HANDLE Create(const char* path, PathText text, DWORD access, DWORD share, DWORD creation)
{
    if (text == PathText::SystemCodePage) {
        return CreateFileA(path, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    const std::wstring wide = WidePath(path);
    if (wide.empty()) return INVALID_HANDLE_VALUE;
    return CreateFileW(wide.c_str(), access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace

FileHandle OpenFile(const char* path, FileAccess access, PathText text)
{
    // The reader lets other readers in and keeps writers out while the view
    // is alive; the writer lets everybody read and write meanwhile. Windows
    // itself refuses a writer whose share mode conflicts with an open
    // reader, so no lock of our own is needed here.
    const bool reading = access == FileAccess::ReadShared;
    const DWORD creation = access == FileAccess::CreateNew ? CREATE_NEW : CREATE_ALWAYS;
    HANDLE file = reading ? Create(path, text, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)
                          : Create(path, text, GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, creation);
    if (file == INVALID_HANDLE_VALUE) return file;
    // Only a disk file is a document; the writer also takes a character
    // device such as NUL, but never a pipe, which cannot seek.
    const DWORD type = GetFileType(file);
    if (reading ? type != FILE_TYPE_DISK : type == FILE_TYPE_PIPE) {
        CloseHandle(file);
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

void DescribeFileFailure(char* text, std::size_t capacity)
{
    if (capacity == 0) return;
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_SUPPORTED) {
        std::snprintf(text, capacity, "%s", "not a disk file");
        return;
    }
    if (error == ERROR_HANDLE_EOF) {
        std::snprintf(text, capacity, "%s", "empty file");
        return;
    }
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, text, static_cast<DWORD>(capacity), nullptr);
    // The system's text ends with a line break.
    DWORD end = length;
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == '.')) {
        --end;
    }
    if (length == 0) {
        std::snprintf(text, capacity, "system error %lu", static_cast<unsigned long>(error));
    } else {
        text[end] = '\0';
    }
}

// The share modes already keep readers out while the writer's handle is
// open, and writers out while a reader holds the file.
bool LockForWriting(FileHandle)
{
    return true;
}

void Unlock(FileHandle) {}

void Discard(FileHandle file)
{
    if (GetFileType(file) != FILE_TYPE_DISK) return;
    LARGE_INTEGER zero{};
    if (SetFilePointerEx(file, zero, nullptr, FILE_BEGIN)) SetEndOfFile(file);
}

void CloseFile(FileHandle file)
{
    if (file != INVALID_HANDLE_VALUE && file != nullptr) CloseHandle(file);
}

bool MapReadOnly(FileHandle file, MappedView* view)
{
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return false;

    // An empty file cannot be mapped at all; one larger than the address
    // space cannot be mapped whole.
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return false;
    if (size.QuadPart <= 0) {
        SetLastError(ERROR_HANDLE_EOF);
        return false;
    }
    if (static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return false;
    }

    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return false;
    const void* data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (data == nullptr) {
        CloseHandle(mapping);
        return false;
    }
    view->data = static_cast<const std::uint8_t*>(data);
    view->size = static_cast<std::uint64_t>(size.QuadPart);
    view->mapping = mapping;
    return true;
}

void Unmap(const MappedView& view)
{
    if (view.data != nullptr) UnmapViewOfFile(view.data);
    if (view.mapping != nullptr) CloseHandle(view.mapping);
}

bool WriteAll(FileHandle file, const void* data, std::size_t count)
{
    // WriteFile takes at most 4 GiB - 1 per call; a short write to a disk
    // file means the disk is full, so it is a failure, not a retry.
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    constexpr std::size_t kLargestChunk = 0x40000000;
    while (count > 0) {
        const DWORD chunk = static_cast<DWORD>(count < kLargestChunk ? count : kLargestChunk);
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written != chunk) return false;
        bytes += written;
        count -= written;
    }
    return true;
}

bool WriteAt(FileHandle file, std::int64_t offset, const void* data, std::size_t count)
{
    // A positioned write moves a synchronous handle's position too: it is
    // put back after.
    LARGE_INTEGER zero{};
    LARGE_INTEGER back{};
    if (!SetFilePointerEx(file, zero, &back, FILE_CURRENT)) return false;
    LARGE_INTEGER at{};
    at.QuadPart = offset;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
    const bool written = WriteAll(file, data, count);
    return SetFilePointerEx(file, back, nullptr, FILE_BEGIN) != 0 && written;
}

bool OpenFailedForWantOfHandles()
{
    return GetLastError() == ERROR_TOO_MANY_OPEN_FILES;
}

}  // namespace zq::platform
