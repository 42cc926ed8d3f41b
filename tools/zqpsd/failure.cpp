/*
 * Turns a library status into a message and a thrown Failure; a reason given by the caller
 * replaces the library's own text, and Reason makes that choice for both.
 */
#include "failure.h"

#include "zqpsd.h"

namespace zqtool {

namespace {

std::string Reason(std::int32_t status, const std::string& reason)
{
    return reason.empty() ? ZqPsd_StatusText(status) : reason;
}

}  // namespace

std::string StatusMessage(const std::string& file, const std::string& what, std::int32_t status,
                          const std::string& reason)
{
    std::string text = file + ": ";
    // Document's constructor passes an empty `what`, since a failed open concerns the whole file.
    if (!what.empty()) text += what + ": ";
    return text + Reason(status, reason) + " (status " + std::to_string(status) + ")";
}

void FailWithStatus(const std::string& file, const std::string& what, std::int32_t status,
                    const std::string& reason)
{
    throw Failure{kExitFailed, StatusMessage(file, what, status, reason), status,
                  Reason(status, reason)};
}

}  // namespace zqtool
