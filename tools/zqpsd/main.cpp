// zqpsd: read and write layered PSD documents from the command line, through
// the library's public C interface.
#include "commands.h"
#include "failure.h"
#include "zqpsd.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

const char* const kMainHelp =
    "usage: zqpsd COMMAND [ARGS...]\n"
    "\n"
    "Reads and writes layered Photoshop documents (PSD version 1, RGB,\n"
    "8 bits per channel).\n"
    "\n"
    "commands:\n"
    "  info FILE.psd [--json]             the document's size and layer table\n"
    "  extract FILE.psd OUTDIR [...]      layers and composite as PNG files\n"
    "  create OUT.psd [...] LAYER.png...  a layered document from PNG files\n"
    "\n"
    "Run 'zqpsd COMMAND --help' for the options of each command.\n"
    "Exit status: 0 success, 1 a document or image refused or failed, 2 usage.\n";

struct Command {
    const char* name;
    int (*run)(zqtool::ArgList&);
    const char* help;
};

const Command kCommands[] = {
    {"info", zqtool::RunInfo, zqtool::kInfoHelp},
    {"extract", zqtool::RunExtract, zqtool::kExtractHelp},
    {"create", zqtool::RunCreate, zqtool::kCreateHelp},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(kMainHelp, stderr);
        return zqtool::kExitUsage;
    }
    const std::string name = argv[1];
    if (zqtool::IsHelp(name) || name == "help") {
        std::fputs(kMainHelp, stdout);
        return 0;
    }
    if (name == "--version") {
        std::printf("zqpsd, library version %d\n", ZqPsd_GetVersion());
        return 0;
    }
    for (const Command& command : kCommands) {
        if (name != command.name) continue;
        for (int i = 2; i < argc; ++i) {
            if (zqtool::IsHelp(argv[i])) {
                std::fputs(command.help, stdout);
                return 0;
            }
        }
        zqtool::ArgList args(name, argc - 2, argv + 2);
        try {
            return command.run(args);
        } catch (const zqtool::UsageError& e) {
            std::fprintf(stderr, "zqpsd %s: %s\nRun 'zqpsd %s --help' for usage.\n",
                         e.command.c_str(), e.message.c_str(), e.command.c_str());
            return zqtool::kExitUsage;
        } catch (const zqtool::Failure& e) {
            std::fprintf(stderr, "zqpsd %s: %s\n", name.c_str(), e.message.c_str());
            return e.exitCode;
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "zqpsd %s: out of memory\n", name.c_str());
            return zqtool::kExitFailed;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zqpsd %s: %s\n", name.c_str(), e.what());
            return zqtool::kExitFailed;
        }
    }
    std::fprintf(stderr, "zqpsd: unknown command '%s'\nRun 'zqpsd --help' for usage.\n",
                 name.c_str());
    return zqtool::kExitUsage;
}
