/*
 * Ties an open handle and a mapped view to object lifetimes, and reports the platform layer's
 * false or invalid results through ZQ_FAIL. A CZqFile comes first; a CZqFileMapping then maps its
 * handle and unmaps the view when destroyed.
 */
#include "platform/file_access.h"

#include "common/error.h"
#include "zqpsd_status.h"

namespace zq {

CZqFile::CZqFile(const char* path, platform::FileAccess access, platform::PathText text)
    : handle_(path == nullptr ? platform::kInvalidFile : platform::OpenFile(path, access, text))
{
    if (handle_ == platform::kInvalidFile) {
        if (path != nullptr && platform::OpenFailedForWantOfHandles()) {
            ZQ_FAIL(ZQPSD_ERR_TOO_MANY_FILES, "the process has no file descriptor left");
        }
        char why[160];
        // Asked for straight after the failed open: the reason can sit in errno, which another
        // system call may overwrite.
        platform::DescribeFileFailure(why, sizeof why);
        ZQ_FAIL(ZQPSD_ERR_FILE, "%s", why);
    }
}

CZqFile::~CZqFile()
{
    platform::CloseFile(handle_);
}

bool CZqFile::Write(const void* data, std::size_t count) const
{
    return platform::WriteAll(handle_, data, count);
}

CZqFileMapping::CZqFileMapping(const CZqFile& file)
{
    if (!platform::MapReadOnly(file.Handle(), &view_)) {
        char why[160];
        platform::DescribeFileFailure(why, sizeof why);
        ZQ_FAIL(ZQPSD_ERR_FILE, "%s", why);
    }
}

CZqFileMapping::~CZqFileMapping()
{
    platform::Unmap(view_);
}

}  // namespace zq
