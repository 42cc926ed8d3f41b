#include "platform/atomic_file.h"
#include "platform/wide_path.h"

#include <windows.h>

namespace zq::platform {

namespace {

// The file that path names once links are followed, as Windows gives it;
// path itself where that cannot be found.
std::wstring FinalPath(const std::wstring& path, HANDLE file)
{
    wchar_t buffer[32768];
    const DWORD length = GetFinalPathNameByHandleW(file, buffer, sizeof buffer / sizeof buffer[0],
                                                   FILE_NAME_NORMALIZED);
    if (length == 0 || length >= sizeof buffer / sizeof buffer[0]) return path;
    return std::wstring(buffer, length);
}

}  // namespace

const char* const kPathSeparators = "\\/";

std::uint32_t ProcessId()
{
    return static_cast<std::uint32_t>(GetCurrentProcessId());
}

AtomicReplace PlanAtomicReplace(const std::string& path)
{
    AtomicReplace plan;
    plan.writePath = path;
    const std::wstring wide = WidePath(path.c_str());
    if (wide.empty()) return plan;  // not UTF-8: the plain writer refuses it
    std::wstring target = wide;
    HANDLE file =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        const bool disk = GetFileType(file) == FILE_TYPE_DISK;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool folder = GetFileInformationByHandle(file, &info) &&
                            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (disk && !folder) target = FinalPath(wide, file);
        CloseHandle(file);
        // A device such as NUL, a pipe or a folder: the plain writer takes
        // it or refuses it.
        if (!disk || folder) return plan;
    }
    plan.target = Utf8Path(target.c_str());
    // A name in a folder holds at most 255 UTF-16 units, and a UTF-8 byte
    // is never fewer units than that.
    plan.writePath = TemporaryNameBeside(plan.target, 255);
    return plan;
}

bool CommitAtomicReplace(const AtomicReplace& plan)
{
    if (plan.InPlace()) return true;
    const std::wstring from = WidePath(plan.writePath.c_str());
    const std::wstring to = WidePath(plan.target.c_str());
    HANDLE file = CreateFileW(from.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
    return flushed && MoveFileExW(from.c_str(), to.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool CommitAtomicReplaces(const AtomicReplace* plans, std::size_t count, std::size_t* renamed)
{
    if (renamed != nullptr) *renamed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!CommitAtomicReplace(plans[i])) return false;
        if (renamed != nullptr) *renamed = i + 1;
    }
    return true;
}

void AbandonAtomicReplace(const AtomicReplace& plan)
{
    if (!plan.InPlace()) DeleteFileW(WidePath(plan.writePath.c_str()).c_str());
}

}  // namespace zq::platform
