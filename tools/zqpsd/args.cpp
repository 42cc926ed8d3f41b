/*
 * Walks a command's arguments from the front and turns them into options, values and whole
 * numbers. A caller loops on Done, then Take, then TakeValue for an option that has a value. Take
 * sets aside what follows '=', TakeValue hands it over, and the next Done rejects one that nobody
 * claimed. Usage errors leave as a UsageError carrying the command's name.
 */
#include "args.h"

#include "failure.h"

#include <charconv>

namespace zqtool {

ArgList::ArgList(std::string command, int argc, char** argv)
    : command_(std::move(command)), args_(argv, argv + argc)
{
}

bool ArgList::Done()
{
    // A value still held here was never asked for, as with "--canvas=1".
    if (inlineValue_) Fail("option '" + lastOption_ + "' takes no value");
    // Only the first "--" is skipped; a later one is an ordinary argument.
    if (!optionsEnded_ && next_ < args_.size() && args_[next_] == "--") {
        optionsEnded_ = true;
        ++next_;
    }
    return next_ >= args_.size();
}

Arg ArgList::Take()
{
    if (Done()) Fail("an argument is missing");
    std::string text = args_[next_++];
    const bool option = !optionsEnded_ && text.size() > 1 && text[0] == '-';
    if (option && text.rfind("--", 0) == 0) {
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) {
            inlineValue_ = text.substr(equals + 1);
            text.resize(equals);
        }
    }
    if (option) lastOption_ = text;
    return {text, option};
}

std::string ArgList::TakeValue(const Arg& option)
{
    if (inlineValue_) {
        std::string value = std::move(*inlineValue_);
        inlineValue_.reset();
        return value;
    }
    // The next argument is taken whatever it looks like, even with a leading '-', so negative
    // numbers can reach the range check.
    if (next_ >= args_.size()) Fail(option.text + " needs a value");
    return args_[next_++];
}

void ArgList::Fail(const std::string& message) const
{
    throw UsageError{command_, message};
}

bool IsHelp(const std::string& arg)
{
    return arg == "--help" || arg == "-h";
}

bool AsksForHelp(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") return false;
        if (IsHelp(arg)) return true;
    }
    return false;
}

std::optional<std::int64_t> ParseInteger(const std::string& text, std::int64_t min,
                                         std::int64_t max)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is no digit, so "12x" is caught by ptr falling
    // short of end. It takes no leading space or '+', and overflow is reported in ec.
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

std::int64_t IntegerValue(ArgList& args, const Arg& option, std::int64_t min, std::int64_t max)
{
    const std::string value = args.TakeValue(option);
    const auto number = ParseInteger(value, min, max);
    if (!number) {
        args.Fail(option.text + " takes a whole number from " + std::to_string(min) + " to " +
                  std::to_string(max) + ": '" + value + "'");
    }
    return *number;
}

}  // namespace zqtool
