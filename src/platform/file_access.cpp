#include "platform/file_access.h"

#include "common/error.h"
#include "zqpsd.h"

namespace zq {

CZqFile::CZqFile(const char* path, platform::FileAccess access, platform::PathText text)
    : handle_(path == nullptr ? platform::kInvalidFile : platform::OpenFile(path, access, text))
{
    if (handle_ == platform::kInvalidFile) {
        Fail(path != nullptr && platform::OpenFailedForWantOfHandles() ? ZQPSD_ERR_TOO_MANY_FILES
                                                                       : ZQPSD_ERR_FILE);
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
    if (!platform::MapReadOnly(file.Handle(), &view_)) Fail(ZQPSD_ERR_FILE);
    // Every offset inside a document is 32-bit; a file of 4 GiB or more is
    // outside the format's reach.
    if (view_.size > UINT32_MAX) {
        platform::Unmap(view_);
        Fail(ZQPSD_ERR_FILE);
    }
}

CZqFileMapping::~CZqFileMapping()
{
    platform::Unmap(view_);
}

}  // namespace zq
