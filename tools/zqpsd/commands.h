// The tool's commands. Each takes the arguments after its name and returns
// the exit status, or throws Failure or UsageError.
#pragma once

#include "args.h"

namespace zqtool {

int RunInfo(ArgList& args);
int RunExtract(ArgList& args);
int RunCreate(ArgList& args);

extern const char* const kInfoHelp;
extern const char* const kExtractHelp;
extern const char* const kCreateHelp;

}  // namespace zqtool
