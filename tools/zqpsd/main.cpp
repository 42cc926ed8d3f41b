// zqpsd: read and write layered PSD documents from the command line, through
// the library's public C interface.
#include "commands.h"
#include "failure.h"
#include "file_io.h"
#include "temp_file.h"
#include "zqpsd.h"
#include "zqpsd_document.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// Kept by hand: the list of commands here is not built from kCommands, so a change to one needs
// the same change in the other.
const char* const kMainHelp =
    "usage: zqpsd COMMAND [ARGS...]\n"
    "       zqpsd --version\n"
    "\n"
    "Reads layered Photoshop documents (PSD and PSB, every colour mode and\n"
    "depth) and writes them (PSD, RGB, 8 bits per channel).\n"
    "\n"
    "commands:\n"
    "  info [--json] FILE.psd...            each document's size and layer table\n"
    "  extract FILE.psd OUTDIR [...]        layers and composite as PNG files,\n"
    "                                       with a manifest\n"
    "  create OUT.psd [...] [LAYER.png...]  a layered document from PNG files or\n"
    "                                       from a manifest\n"
    "\n"
    "Run 'zqpsd COMMAND --help' for the options of each command. Options may\n"
    "be given as '--opt VALUE' or '--opt=VALUE'; '--' ends the options; '-'\n"
    "is standard input (info, extract) or standard output (create).\n"
    "\n"
    "Exit status: 0 success, 1 a document or image refused or failed, 2 usage.\n"
    "Errors name the file and the reason, with the library's status code when\n"
    "it gave one. Files being written are removed if the tool fails or is\n"
    "stopped by SIGINT, SIGTERM, SIGHUP or SIGQUIT.\n";

// The run function gets the arguments after the command's name and returns the exit status, or
// throws for Run to report.
struct Command {
    const char* name;
    int (*run)(zqtool::ArgList&);
    const char* help;
};

// main looks a command up here by its exact name, so a new command needs a row to be reachable.
const Command kCommands[] = {
    {"info", zqtool::RunInfo, zqtool::kInfoHelp},
    {"extract", zqtool::RunExtract, zqtool::kExtractHelp},
    {"create", zqtool::RunCreate, zqtool::kCreateHelp},
};

// The one place where a command's exceptions become a message and an exit status. A usage error
// also points to the help and gives kExitUsage; a Failure brings its own status. std::bad_alloc is
// caught ahead of std::exception, its base class, which would otherwise take it and lose the plain
// wording.
int Run(const Command& command, int argc, char** argv)
{
    const std::string name = command.name;
    zqtool::ArgList args(name, argc, argv);
    try {
        return command.run(args);
    } catch (const zqtool::UsageError& e) {
        std::fprintf(stderr, "zqpsd %s: %s\nRun 'zqpsd %s --help' for usage.\n", e.command.c_str(),
                     e.message.c_str(), e.command.c_str());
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

// Output that could not be written is a failure, though not worth a word
// when the reader has simply gone away.
int CheckStandardOutput(int status)
{
    // Buffered output may meet its write error only when flushed, so the flush comes first; ferror
    // also catches an earlier write that failed.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    const int error = errno;
    if (error != EPIPE) {
        std::fprintf(stderr, "zqpsd: standard output: %s\n", zqtool::ErrorText(error).c_str());
    }
    // A command that already failed keeps its status: 2 stays 2, while 0 becomes kExitFailed.
    return status == 0 ? zqtool::kExitFailed : status;
}

}  // namespace

int main(int argc, char** argv)
{
    // A closed pipe or a file size limit is a write error to report and
    // clean up after, not a reason to die half-way.
    std::signal(SIGPIPE, SIG_IGN);
    // By default SIGXFSZ ends the process; when it is ignored, the write past the limit fails with
    // EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    // Done before any command runs, and so before any command can open a temporary file.
    zqtool::PrepareTemporaryFiles();

    // A missing command is a usage error, so the help goes to standard error; help that was asked
    // for goes to standard output with status 0.
    if (argc < 2) {
        std::fputs(kMainHelp, stderr);
        return zqtool::kExitUsage;
    }
    const std::string name = argv[1];
    if (zqtool::IsHelp(name) || name == "help") {
        std::fputs(kMainHelp, stdout);
        return CheckStandardOutput(0);
    }
    if (name == "--version") {
        std::printf("zqpsd %s, library version %d\n", ZQPSD_TOOL_VERSION, zqpsd_get_version());
        return CheckStandardOutput(0);
    }
    for (const Command& command : kCommands) {
        if (name != command.name) continue;
        // Looked for before Run, so a request for help is answered without starting the command.
        // The two arguments skipped are the program's and the command's names.
        if (zqtool::AsksForHelp(argc - 2, argv + 2)) {
            std::fputs(command.help, stdout);
            return CheckStandardOutput(0);
        }
        return CheckStandardOutput(Run(command, argc - 2, argv + 2));
    }
    // Reached only when no row of kCommands matched; abbreviated names are not accepted.
    std::fprintf(stderr, "zqpsd: unknown command '%s'\nRun 'zqpsd --help' for usage.\n",
                 name.c_str());
    return zqtool::kExitUsage;
}
