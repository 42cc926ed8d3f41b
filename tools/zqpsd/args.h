// Command-line parsing shared by the commands: the option walk and numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zqtool {

// One argument. It is an option when it starts with '-', is not "-" alone
// (standard input or output) and no "--" came before it.
struct Arg {
    std::string text;
    bool option = false;
};

// The arguments after the command name, consumed from the front. An option
// may carry its value after '=' ("--layer=3") or as the next argument
// ("--layer 3"); "--" ends the options and is not itself returned.
class ArgList {
public:
    ArgList(std::string command, int argc, char** argv);

    // Fails when the option taken last was given "=VALUE" but takes none.
    bool Done();
    Arg Take();
    // The value of the option just taken.
    std::string TakeValue(const Arg& option);
    const std::string& Command() const { return command_; }

    [[noreturn]] void Fail(const std::string& message) const;

private:
    std::string command_;
    std::vector<std::string> args_;
    std::size_t next_ = 0;
    bool optionsEnded_ = false;
    std::string lastOption_;
    std::optional<std::string> inlineValue_;
};

bool IsHelp(const std::string& arg);

// Whether the arguments ask for help: "--help" or "-h" before any "--".
bool AsksForHelp(int argc, char** argv);

// A whole decimal number within [min, max], or nothing.
std::optional<std::int64_t> ParseInteger(const std::string& text, std::int64_t min,
                                         std::int64_t max);

// The value of `option` as a whole number within [min, max]; a usage error
// naming the range otherwise.
std::int64_t IntegerValue(ArgList& args, const Arg& option, std::int64_t min, std::int64_t max);

}  // namespace zqtool
