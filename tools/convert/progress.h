// A progress bar on standard error, drawn only when standard error is a
// terminal, so that logs and pipes see nothing of it. Any thread may update
// it.
#pragma once

#include <mutex>
#include <string>

namespace zqtool {

class ProgressBar {
public:
    // `shown` false: never drawn, whatever standard error is.
    explicit ProgressBar(std::string label, bool shown = true);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    bool Enabled() const { return enabled_; }
    // Redraws when the percentage changed; values are clamped to 0..100.
    void Update(int percent);
    // Writes a line to standard error, above the bar while one is drawn.
    void Print(const std::string& line);
    // Ends the bar's line, once.
    void Finish();

private:
    void Draw();

    std::mutex lock_;
    std::string label_;
    bool enabled_;
    bool finished_ = false;
    int shown_ = -1;
};

bool StandardErrorIsTerminal();

}  // namespace zqtool
