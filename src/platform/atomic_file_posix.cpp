#include "platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zq::platform {

namespace {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The path that a chain of symbolic links ends at, or path itself. A link
// that points nowhere yet gives the name it points at, which the write then
// creates. Empty for a loop of links.
std::string FollowLinks(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t length = readlink(path.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return {};
        link.resize(static_cast<std::size_t>(length));
        path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
    }
    return {};
}

bool SyncPath(const char* path, int flags)
{
    const int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0) return false;
    int result;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    close(fd);
    return result == 0;
}

}  // namespace

const char* const kPathSeparators = "/";

std::uint32_t ProcessId()
{
    return static_cast<std::uint32_t>(getpid());
}

AtomicReplace PlanAtomicReplace(const std::string& path)
{
    AtomicReplace plan;
    const std::string target = FollowLinks(path);
    struct stat st {};
    const bool exists = !target.empty() && stat(target.c_str(), &st) == 0;
    if (target.empty() || (exists && !S_ISREG(st.st_mode))) {
        // A device, a FIFO, a folder or a loop of links: the plain writer
        // takes it or refuses it.
        plan.writePath = path;
        return plan;
    }
    long nameMax = pathconf(FolderOf(target).c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    plan.target = target;
    plan.writePath = TemporaryNameBeside(target, static_cast<std::size_t>(nameMax));
    return plan;
}

bool CommitAtomicReplace(const AtomicReplace& plan)
{
    return CommitAtomicReplaces(&plan, 1, nullptr);
}

bool CommitAtomicReplaces(const AtomicReplace* plans, std::size_t count, std::size_t* renamed)
{
    if (renamed != nullptr) *renamed = 0;
    // The contents first, so that a rename never publishes a file whose
    // data a crash could still lose; then the folder entries.
    for (std::size_t i = 0; i < count; ++i) {
        if (!plans[i].InPlace() && !SyncPath(plans[i].writePath.c_str(), O_RDONLY)) return false;
    }
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < count; ++i) {
        if (plans[i].InPlace()) continue;
        if (rename(plans[i].writePath.c_str(), plans[i].target.c_str()) != 0) return false;
        if (renamed != nullptr) *renamed = i + 1;
        std::string folder = FolderOf(plans[i].target);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(std::move(folder));
        }
    }
    if (renamed != nullptr) *renamed = count;
    for (const std::string& folder : folders) {
        // Some file systems cannot sync a folder (EINVAL); the rename stands.
        if (!SyncPath(folder.c_str(), O_RDONLY | O_DIRECTORY) && errno == EIO) return false;
    }
    return true;
}

void AbandonAtomicReplace(const AtomicReplace& plan)
{
    if (!plan.InPlace()) unlink(plan.writePath.c_str());
}

}  // namespace zq::platform
