#include "platform/fault_guard.h"

#include <csetjmp>
#include <csignal>

namespace zq::platform {

namespace {

struct Guard {
    const std::uint8_t* begin;
    const std::uint8_t* end;
    sigjmp_buf jump;
};

// The guard of this thread's work, if any. Static TLS, so that the signal
// handler reads it without allocating on threads that never set it.
__attribute__((tls_model("initial-exec"))) thread_local Guard* t_guard = nullptr;

struct sigaction g_previous {};

void PassOn(int signal, siginfo_t* info, void* context)
{
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        return;
    }
    // The default action, even where the host ignored the signal: returning
    // runs the faulting read again, which now ends the process as it would
    // have without the library.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
}

void OnBusError(int signal, siginfo_t* info, void* context)
{
    Guard* guard = t_guard;
    const auto* address = static_cast<const std::uint8_t*>(info->si_addr);
    if (guard != nullptr && address >= guard->begin && address < guard->end) {
        siglongjmp(guard->jump, 1);
    }
    PassOn(signal, info, context);
}

bool g_installed = false;

bool InstallHandler()
{
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // Not deferred: the handler leaves by a jump, and the signal must not
    // stay blocked after it.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    g_installed = sigaction(SIGBUS, &action, &g_previous) == 0;
    return g_installed;
}

// The handler's code goes when the library is unloaded: the handler it
// replaced comes back then, unless the host has put another one since.
struct RestoreOnUnload {
    ~RestoreOnUnload()
    {
        if (!g_installed) return;
        struct sigaction current {};
        if (sigaction(SIGBUS, nullptr, &current) != 0) return;
        if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnBusError) {
            sigaction(SIGBUS, &g_previous, nullptr);
        }
    }
} g_restoreOnUnload;

}  // namespace

bool GuardMappedReads(const std::uint8_t* begin, std::size_t size, void (*work)(void*),
                      void* context)
{
    // Installed once, on the first guarded read of the process.
    static const bool installed = InstallHandler();
    (void)installed;

    Guard guard{begin, begin + size, {}};
    struct Restore {
        Guard* previous;
        ~Restore() { t_guard = previous; }
    } restore{t_guard};
    t_guard = &guard;
    // The signal mask needs no saving: the handler runs with nothing blocked.
    if (sigsetjmp(guard.jump, 0) != 0) return false;
    work(context);
    return true;
}

}  // namespace zq::platform
