// How the tool's commands give up: a message for standard error and the exit
// status that goes with it.
#pragma once

#include <cstdint>
#include <string>

namespace zqtool {

inline constexpr int kExitFailed = 1;  // a document or image was refused or failed
inline constexpr int kExitUsage = 2;   // the command line itself is wrong

struct Failure {
    int exitCode;
    std::string message;
};

// A usage error; `command` names the command so the hint can point at its
// help.
struct UsageError {
    std::string command;
    std::string message;
};

// "FILE: WHAT: words (status N)" for a status returned by the library.
std::string StatusMessage(const std::string& file, const std::string& what, std::int32_t status);

[[noreturn]] void FailWithStatus(const std::string& file, const std::string& what,
                                 std::int32_t status);

}  // namespace zqtool
