#include "failure.h"

#include "zqpsd.h"
#include "zqpsd_document.h"

namespace zqtool {

namespace {

// The reason given, or the library's for its last failure when that gave
// this status, or the status's own text.
std::string Reason(std::int32_t status, const std::string& reason)
{
    if (!reason.empty()) return reason;
    char text[256];
    if (zqpsd_last_error(text, sizeof text) == status) return text;
    return ZqPsd_StatusText(status);
}

}  // namespace

std::string StatusMessage(const std::string& file, const std::string& what, std::int32_t status,
                          const std::string& reason)
{
    std::string text = file + ": ";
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
