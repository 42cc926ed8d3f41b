// zqpsd.Error, raised by every part of the extension module.
#pragma once

#include <cstdint>
#include <optional>
#include <pybind11/pybind11.h>
#include <string>

namespace zqpy {

// Raises zqpsd.Error(message) with .status, the library's status code or
// None, and .reason, the reason alone.
[[noreturn]] void RaiseError(const std::string& message, std::optional<std::int32_t> status,
                             const std::string& reason);

// Text that may hold file names, which need not be UTF-8: their odd bytes
// become what os.fsdecode makes of them.
pybind11::str FileNameText(const std::string& text);

// The submodule `tool`: the command-line tool's own code (tool.cpp).
void RegisterTool(pybind11::module_ tool);

}  // namespace zqpy
