#include "failure.h"

#include "zqpsd.h"

namespace zqtool {

std::string StatusMessage(const std::string& file, const std::string& what, std::int32_t status)
{
    std::string text = file + ": ";
    if (!what.empty()) text += what + ": ";
    text += ZqPsd_StatusText(status);
    text += " (status " + std::to_string(status) + ")";
    return text;
}

void FailWithStatus(const std::string& file, const std::string& what, std::int32_t status)
{
    throw Failure{kExitFailed, StatusMessage(file, what, status)};
}

}  // namespace zqtool
