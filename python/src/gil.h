// Releasing the GIL around the library's work, and taking the document's
// lock, in ways that neither deadlock nor abort.
#pragma once

#include <pybind11/pybind11.h>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zqpy {

// Releases the GIL for its lifetime, as py::gil_scoped_release does, but
// takes it back in a way that survives the interpreter's shutdown. A thread
// that wants the GIL back once the interpreter is finalizing (a daemon
// thread still decoding at exit) is ended by Python with pthread_exit, whose
// unwinding through a destructor would abort the process. Such a thread
// instead waits, holding nothing of Python's, until the process ends with
// its own status.
class WithoutGil {
public:
    WithoutGil() : state_(PyEval_SaveThread()) {}
    ~WithoutGil()
    {
        if (_Py_IsFinalizing()) WaitForTheEnd();
#if defined(__GLIBCXX__)
        try {
            PyEval_RestoreThread(state_);
        } catch (abi::__forced_unwind&) {
            WaitForTheEnd();
        }
#else
        PyEval_RestoreThread(state_);
#endif
    }
    WithoutGil(const WithoutGil&) = delete;
    WithoutGil& operator=(const WithoutGil&) = delete;

private:
    [[noreturn]] static void WaitForTheEnd()
    {
        for (;;) {
#ifdef _WIN32
            Sleep(INFINITE);
#else
            pause();
#endif
        }
    }

    PyThreadState* state_;
};

// Takes lock, letting go of the GIL while it waits: whoever holds the lock
// may be waiting for the GIL.
template <typename Lock>
void LockWithoutGil(Lock& lock)
{
    if (lock.try_lock()) return;
    const WithoutGil released;
    lock.lock();
}

}  // namespace zqpy
