/*
 * Draws a progress bar on one line of standard error, and only on a terminal. Update redraws it
 * and Finish ends it for good; the destructor calls Finish too.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace zqtool {

bool StandardErrorIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

ProgressBar::ProgressBar(std::string label)
    : label_(std::move(label)), enabled_(StandardErrorIsTerminal())
{
}

ProgressBar::~ProgressBar()
{
    Finish();
}

void ProgressBar::Update(int percent)
{
    percent = std::clamp(percent, 0, 100);
    // Repeated values are dropped to spare needless redraws.
    if (!enabled_ || finished_ || percent == shown_) return;
    shown_ = percent;
    constexpr int kWidth = 30;
    // 50 percent fills 15 of 30 cells.
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r%s [%.*s%.*s] %3d%%", label_.c_str(), filled,
                 "##############################", kWidth - filled,
                 "                              ", percent);
    std::fflush(stderr);
}

void ProgressBar::Finish()
{
    if (!enabled_ || finished_) return;
    finished_ = true;
    // Without a drawn bar there is no line to end.
    if (shown_ >= 0) std::fputc('\n', stderr);
}

}  // namespace zqtool
