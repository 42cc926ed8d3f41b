// Command-line parsing shared by the commands: the option walk, numbers, and
// the layer arguments of `create`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zqtool {

// The arguments after the command name, consumed from the front.
class ArgList {
public:
    ArgList(std::string command, int argc, char** argv);

    bool Done() const { return next_ >= args_.size(); }
    // The next argument, consumed.
    const std::string& Take();
    // The value of option `option`, which must follow it.
    const std::string& TakeValue(const std::string& option);
    const std::string& Command() const { return command_; }

    [[noreturn]] void Fail(const std::string& message) const;

private:
    std::string command_;
    std::vector<std::string> args_;
    std::size_t next_ = 0;
};

bool IsHelp(const std::string& arg);
bool IsOption(const std::string& arg);

// A whole decimal number within [min, max], or nothing.
std::optional<std::int64_t> ParseInteger(const std::string& text, std::int64_t min,
                                         std::int64_t max);

// One layer of `create`: PATH[@X,Y][:name=TEXT][:hidden][:opacity=N].
struct LayerSpec {
    std::string path;
    bool positioned = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::optional<std::string> name;  // as typed, UTF-8
    bool hidden = false;
    std::int32_t opacity = 255;
};

// Parts are separated by ':'. A part that does not start with a known key
// belongs to the one before it, so paths and names may contain ':'. The
// position is the last '@X,Y' of the path part when it is two integers.
// Returns the reason when the text is not a valid layer argument.
std::optional<std::string> ParseLayerSpec(const std::string& text, LayerSpec& layerArg);

}  // namespace zqtool
