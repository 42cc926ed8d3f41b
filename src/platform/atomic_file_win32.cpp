#include "platform/atomic_file.h"

#include <windows.h>

namespace zq::platform {

namespace {

// The file that path names once links are followed, as Windows gives it;
// path itself where that cannot be found.
std::string FinalPath(const std::string& path, HANDLE file)
{
    char buffer[MAX_PATH * 4];
    const DWORD length =
        GetFinalPathNameByHandleA(file, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= sizeof buffer) return path;
    return std::string(buffer, length);
}

}  // namespace

const char* const kPathSeparators = "\\/";

AtomicReplace PlanAtomicReplace(const std::string& path)
{
    AtomicReplace plan;
    std::string target = path;
    HANDLE file =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        const bool disk = GetFileType(file) == FILE_TYPE_DISK;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool folder = GetFileInformationByHandle(file, &info) &&
                            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (disk && !folder) target = FinalPath(path, file);
        CloseHandle(file);
        if (!disk || folder) {
            // A device such as NUL, a pipe or a folder: the plain writer
            // takes it or refuses it.
            plan.writePath = path;
            return plan;
        }
    }
    plan.target = target;
    plan.writePath = TemporaryNameBeside(target, MAX_PATH - 1);
    return plan;
}

bool CommitAtomicReplace(const AtomicReplace& plan)
{
    if (plan.InPlace()) return true;
    HANDLE file = CreateFileA(plan.writePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
    return flushed && MoveFileExA(plan.writePath.c_str(), plan.target.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void AbandonAtomicReplace(const AtomicReplace& plan)
{
    if (!plan.InPlace()) DeleteFileA(plan.writePath.c_str());
}

}  // namespace zq::platform
