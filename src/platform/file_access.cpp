#include "platform/file_access.h"

#include "common/error.h"
#include "zqpsd_status.h"

namespace zq {

CZqFile::CZqFile(const char* path, platform::FileAccess access)
    : handle_(path == nullptr ? platform::kInvalidFile : platform::OpenFile(path, access))
{
    if (handle_ == platform::kInvalidFile) ZQ_FAIL(ZQPSD_ERR_FILE, "the file cannot be opened");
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
        ZQ_FAIL(ZQPSD_ERR_FILE, "the file cannot be mapped (empty, or not a regular file)");
    }
}

CZqFileMapping::~CZqFileMapping()
{
    platform::Unmap(view_);
}

}  // namespace zq
