#include "progress_pipe.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zqtool {

namespace {

struct ProgressRecord {
    std::uint32_t message;
    std::uint32_t wParam;
    std::int32_t lParam;
};
static_assert(sizeof(ProgressRecord) == 12);

}  // namespace

ProgressPipe::ProgressPipe(ProgressBar& bar) : bar_(bar)
{
    int ends[2];
    // Descriptor 0 would read as "no progress"; a pipe never gets it while
    // standard input is open, and without a bar we ask for none anyway.
    if (!bar_.Enabled() || pipe2(ends, O_CLOEXEC) != 0) return;
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    fcntl(writeEnd_, F_SETFL, fcntl(writeEnd_, F_GETFL) | O_NONBLOCK);
    listener_ = std::thread(&ProgressPipe::Listen, this);
}

ProgressPipe::~ProgressPipe()
{
    Finish();
}

void ProgressPipe::Finish()
{
    if (writeEnd_ >= 0) {
        close(writeEnd_);
        writeEnd_ = -1;
    }
    if (listener_.joinable()) listener_.join();
    if (readEnd_ >= 0) {
        close(readEnd_);
        readEnd_ = -1;
    }
}

void ProgressPipe::Listen()
{
    // Records up to the pipe's atomic size arrive whole, but one read may
    // return several of them.
    unsigned char buffer[12 * 64];
    std::size_t held = 0;
    while (true) {
        const ssize_t got = read(readEnd_, buffer + held, sizeof buffer - held);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        held += static_cast<std::size_t>(got);
        std::size_t used = 0;
        for (; held - used >= sizeof(ProgressRecord); used += sizeof(ProgressRecord)) {
            ProgressRecord record;
            std::memcpy(&record, buffer + used, sizeof record);
            if (record.message == kMessage) bar_.Update(record.lParam);
        }
        std::memmove(buffer, buffer + used, held - used);
        held -= used;
    }
}

}  // namespace zqtool
