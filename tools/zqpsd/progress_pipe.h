// The writer's progress on Linux: the library writes one 12-byte record per
// layer (uint32 message, uint32 wParam, int32 percentage) to a descriptor
// without ever blocking. This pipe receives them on a thread of its own and
// draws them as a progress bar while the writer works on the caller's thread.
#pragma once

#include "progress.h"

#include <cstdint>
#include <thread>

namespace zqtool {

class ProgressPipe {
public:
    // The message number the records carry.
    static constexpr std::uint32_t kMessage = 0x8001;

    // Opens the pipe and starts listening when the bar is shown at all;
    // otherwise WriteEnd() is 0 and no progress is asked for.
    explicit ProgressPipe(ProgressBar& bar);
    ~ProgressPipe();
    ProgressPipe(const ProgressPipe&) = delete;
    ProgressPipe& operator=(const ProgressPipe&) = delete;

    std::uint32_t WriteEnd() const
    {
        return writeEnd_ < 0 ? 0 : static_cast<std::uint32_t>(writeEnd_);
    }

    // Closes the write end and waits until every record has been drawn.
    void Finish();

private:
    void Listen();

    ProgressBar& bar_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::thread listener_;
};

}  // namespace zqtool
