#include "interface/file_access.h"

#include "interface/status.h"

namespace zq {

CZqFile::CZqFile(const char* path, platform::FileAccess access)
    : handle_(platform::OpenFile(path, access))
{
    if (handle_ == platform::kInvalidFile) throw CZqFileException{ZQPSD_ERR_FILE};
}

CZqFile::~CZqFile()
{
    platform::CloseFile(handle_);
}

bool CZqFile::Write(const void* data, std::size_t count) const
{
    return platform::WriteAll(handle_, data, count);
}

bool CZqFile::Seek(std::int64_t offset, platform::SeekFrom from) const
{
    return platform::Seek(handle_, offset, from);
}

std::int64_t CZqFile::Tell() const
{
    return platform::Tell(handle_);
}

CZqFileMapping::CZqFileMapping(const CZqFile& file)
{
    if (!platform::MapReadOnly(file.Handle(), &view_)) throw CZqFileException{ZQPSD_ERR_FILE};
    // Every offset inside a document is 32-bit; a file of 4 GiB or more is
    // outside the format's reach.
    if (view_.size > UINT32_MAX) {
        platform::Unmap(view_);
        throw CZqFileException{ZQPSD_ERR_FILE};
    }
}

CZqFileMapping::~CZqFileMapping()
{
    platform::Unmap(view_);
}

}  // namespace zq
