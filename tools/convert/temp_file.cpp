#include "temp_file.h"

#include "failure.h"
#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zqtool {

namespace platform = zq::platform;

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
    std::FILE* status = std::fopen("/proc/self/status", "re");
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

// Opens a new file at path as a stream; errno on failure. Under gLock.
std::FILE* CreateListed(const std::string& path, int fd, const char* mode)
{
    std::FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, mode);
    if (stream == nullptr) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.c_str());
        }
        errno = error;
        return nullptr;
    }
    LiveFiles().insert(path);
    return stream;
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

TempFile TempFile::Replacing(const std::string& target, const std::string& label)
{
    TempFile file;
    const std::lock_guard<std::mutex> hold(gLock);
    // A name that a file left by another process (of the same number, long
    // gone) already has is passed over for the next.
    for (int attempt = 0; attempt < 100; ++attempt) {
        platform::AtomicReplace plan = platform::PlanAtomicReplace(target);
        if (plan.InPlace()) {
            throw Failure{kExitFailed, label + ": cannot be replaced: it is not a regular file"};
        }
        const int fd =
            ::open(plan.writePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        file.stream_ = CreateListed(plan.writePath, fd, "wb");
        if (file.stream_ == nullptr) FailErrno(label, "cannot create", errno);
        file.path_ = std::move(plan.writePath);
        file.target_ = std::move(plan.target);
        return file;
    }
    FailErrno(label, "cannot create", EEXIST);
}

TempFile TempFile::Scratch(const std::string& dir, const std::string& stem,
                           const std::string& label)
{
    std::string pattern = dir.empty() ? "" : dir.back() == '/' ? dir : dir + "/";
    pattern += "." + stem + ".zqpsd-XXXXXX";
    TempFile file;
    const std::lock_guard<std::mutex> hold(gLock);
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) FailErrno(label, "cannot create", errno);
    file.stream_ = CreateListed(pattern, fd, "w+b");
    if (file.stream_ == nullptr) FailErrno(label, "cannot create", errno);
    file.path_ = pattern;
    return file;
}

TempFile::~TempFile()
{
    Discard();
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), target_(std::move(other.target_)), stream_(other.stream_)
{
    other.path_.clear();
    other.target_.clear();
    other.stream_ = nullptr;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept
{
    if (this != &other) {
        Discard();
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
        stream_ = other.stream_;
        other.path_.clear();
        other.target_.clear();
        other.stream_ = nullptr;
    }
    return *this;
}

int TempFile::Close()
{
    if (stream_ == nullptr) return 0;
    const int status = std::fclose(stream_);
    stream_ = nullptr;
    return status == 0 || errno == EINTR ? 0 : errno;
}

int TempFile::SetMode(unsigned mode)
{
    const int result = stream_ != nullptr ? ::fchmod(::fileno(stream_), static_cast<mode_t>(mode))
                                          : ::chmod(Path().c_str(), static_cast<mode_t>(mode));
    return result == 0 ? 0 : errno;
}

int TempFile::Commit()
{
    std::size_t committed = 0;
    return CommitAll({this}, committed);
}

int TempFile::CommitAll(const std::vector<TempFile*>& files, std::size_t& committed)
{
    committed = 0;
    std::vector<platform::AtomicReplace> plans;
    for (TempFile* file : files) {
        if (const int error = file->Close()) return error;
        if (file->target_.empty()) return EINVAL;  // a scratch file replaces nothing
        plans.push_back({file->path_, file->target_});
    }
    const std::lock_guard<std::mutex> hold(gLock);
    errno = 0;
    const bool done = platform::CommitAtomicReplaces(plans.data(), plans.size(), &committed);
    const int error = done ? 0 : errno != 0 ? errno : EIO;
    for (std::size_t i = 0; i < committed; ++i) {
        LiveFiles().erase(files[i]->path_);
        files[i]->path_.clear();
        files[i]->target_.clear();
    }
    return error;
}

void TempFile::Discard()
{
    Close();
    if (path_.empty()) return;
    const std::lock_guard<std::mutex> hold(gLock);
    ::unlink(path_.c_str());
    LiveFiles().erase(path_);
    path_.clear();
    target_.clear();
}

}  // namespace zqtool
