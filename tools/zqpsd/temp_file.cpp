#include "temp_file.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zqtool {

namespace {

// Every live temporary file. A file is created, renamed and removed under
// the lock, so that the signal thread, which takes the lock and never gives
// it back, sees each file either listed or gone.
std::mutex gLock;
std::set<std::string>& LiveFiles()
{
    static std::set<std::string> files;
    return files;
}
std::vector<std::string>& MadeFolders()
{
    static std::vector<std::string> folders;
    return folders;
}

sigset_t StoppingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
    return set;
}

[[noreturn]] void RemoveAllAndStop(int sig)
{
    gLock.lock();
    for (const std::string& path : LiveFiles()) ::unlink(path.c_str());
    const std::vector<std::string>& folders = MadeFolders();
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::rmdir(it->c_str());
    // End as the signal would have ended the tool, so that the shell sees it.
    std::signal(sig, SIG_DFL);
    const sigset_t set = StoppingSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    std::_Exit(128 + sig);
}

// Noted again by a host that embeds the tool's code, while its other threads
// make files.
std::atomic<unsigned> gDefaultMode{0644};

// The umask as /proc tells it, which leaves the process' own untouched
// while other threads may be creating files; nothing where /proc does not
// say.
std::optional<unsigned> UmaskFromProc()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return std::nullopt;
    std::optional<unsigned> mask;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = value;
            break;
        }
    }
    std::fclose(status);
    return mask;
}

}  // namespace

unsigned DefaultFileMode()
{
    return gDefaultMode;
}

void NoteUmask()
{
    std::optional<unsigned> mask = UmaskFromProc();
    if (!mask) {
        const mode_t old = ::umask(0);
        ::umask(old);
        mask = static_cast<unsigned>(old);
    }
    gDefaultMode = 0666 & ~*mask;
}

void PrepareTemporaryFiles()
{
    NoteUmask();

    const sigset_t set = StoppingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        RemoveAllAndStop(sig);
    }).detach();
}

void NoteMadeFolder(const std::string& path)
{
    const std::lock_guard<std::mutex> hold(gLock);
    MadeFolders().push_back(path);
}

void ForgetMadeFolders()
{
    const std::lock_guard<std::mutex> hold(gLock);
    MadeFolders().clear();
}

std::string TemporaryFolder()
{
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

TempFile::TempFile(const std::string& dir, const std::string& stem, const std::string& label)
{
    std::string pattern = dir.empty() ? "" : dir.back() == '/' ? dir : dir + "/";
    // The mark tells what the tool and the batch conversion left from what
    // merely looks like a temporary file.
    pattern += "." + stem + ".zqpsd-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const std::lock_guard<std::mutex> hold(gLock);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) FailErrno(label, "cannot create", errno);
    fd_ = UniqueFd(fd);
    path_ = name.data();
    LiveFiles().insert(path_);
}

TempFile::~TempFile()
{
    Discard();
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_))
{
    other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept
{
    if (this != &other) {
        Discard();
        path_ = std::move(other.path_);
        other.path_.clear();
        fd_ = std::move(other.fd_);
    }
    return *this;
}

int TempFile::SetMode(unsigned mode)
{
    return ::fchmod(fd_.Get(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int TempFile::Sync()
{
    return ::fsync(fd_.Get()) == 0 ? 0 : errno;
}

int TempFile::CommitTo(const std::string& target)
{
    const std::lock_guard<std::mutex> hold(gLock);
    if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
    LiveFiles().erase(path_);
    path_.clear();
    fd_.Reset();
    return 0;
}

void TempFile::Discard()
{
    fd_.Reset();
    if (path_.empty()) return;
    const std::lock_guard<std::mutex> hold(gLock);
    ::unlink(path_.c_str());
    LiveFiles().erase(path_);
    path_.clear();
}

}  // namespace zqtool
