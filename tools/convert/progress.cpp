/*
 * Draws a one-line text bar and redraws it in place with a carriage return. Update, Print and
 * Finish share one lock, so that messages and bar do not mix; shown_ is -1 until the first draw,
 * and after Finish the bar is not drawn again.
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

ProgressBar::ProgressBar(std::string label, bool shown)
    : label_(std::move(label)), enabled_(shown && StandardErrorIsTerminal())
{
}

ProgressBar::~ProgressBar()
{
    Finish();
}

void ProgressBar::Update(int percent)
{
    percent = std::clamp(percent, 0, 100);
    const std::lock_guard<std::mutex> hold(lock_);
    if (!enabled_ || finished_ || percent == shown_) return;
    shown_ = percent;
    Draw();
}

void ProgressBar::Draw()
{
    constexpr int kWidth = 30;
    // 50% fills 15 of the 30 cells; rounding down, 99% fills 29, so only 100% shows a full bar.
    const int filled = shown_ * kWidth / 100;
    std::fprintf(stderr, "\r%s [%.*s%.*s] %3d%%", label_.c_str(), filled,
                 "##############################", kWidth - filled,
                 "                              ", shown_);
    std::fflush(stderr);
}

void ProgressBar::Print(const std::string& line)
{
    const std::lock_guard<std::mutex> hold(lock_);
    const bool drawn = enabled_ && !finished_ && shown_ >= 0;
    // Carriage return and "erase line" take the bar away for the message.
    std::fprintf(stderr, "%s%s\n", drawn ? "\r\x1b[K" : "", line.c_str());
    if (drawn) Draw();
}

void ProgressBar::Finish()
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (!enabled_ || finished_) return;
    finished_ = true;
    // A bar that was never drawn needs no line end.
    if (shown_ >= 0) std::fputc('\n', stderr);
}

}  // namespace zqtool
