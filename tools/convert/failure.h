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
    std::string message;  // the whole line, naming the file
    // For a status of the library: the status and the reason alone.
    std::int32_t status = 0;
    std::string reason;
};

// A usage error; `command` names the command so the hint can point at its
// help.
struct UsageError {
    std::string command;
    std::string message;
};

// "FILE: WHAT: REASON (status N)", WHAT left out when empty, REASON the
// status' own text when empty.
std::string StatusMessage(const std::string& file, const std::string& what, std::int32_t status,
                          const std::string& reason = "");

[[noreturn]] void FailWithStatus(const std::string& file, const std::string& what,
                                 std::int32_t status, const std::string& reason = "");

}  // namespace zqtool
