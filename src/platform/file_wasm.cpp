// The file services over the module's memory volume (platform/memory_volume.h).
// They keep the sharing rules of the other systems: readers share a file,
// a writer cannot truncate or write a file a reader holds, and a rename
// replaces a name while readers of the old file keep it.
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/memory_volume.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace zq::platform {

const FileHandle kInvalidFile = -1;

namespace {

// Bytes in a buffer of malloc's, so that TakeVolumeFile can hand them over
// without a copy.
struct VolumeFile {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    // A mapped view counts here too, so the file stays held after its handle closes, until Unmap.
    // While this is above zero the bytes are neither changed, truncated nor handed over, which
    // keeps a view's pointer valid.
    int readers = 0;  // open ReadShared handles

    VolumeFile() = default;
    VolumeFile(const VolumeFile&) = delete;
    VolumeFile& operator=(const VolumeFile&) = delete;
    ~VolumeFile() { std::free(data); }

    // Doubles from 4096, so many small appends cost few copies: a wanted 10000 on an empty file
    // gives 16384. Past half of SIZE_MAX it takes the exact size, since doubling would wrap. When
    // realloc fails the old buffer and its bytes stay.
    bool Reserve(std::size_t wanted)
    {
        if (wanted <= capacity) return true;
        std::size_t grown = capacity < 4096 ? 4096 : capacity;
        while (grown < wanted) grown = grown > SIZE_MAX / 2 ? wanted : grown * 2;
        auto* moved = static_cast<std::uint8_t*>(std::realloc(data, grown));
        if (moved == nullptr) return false;
        data = moved;
        capacity = grown;
        return true;
    }

    // All or nothing: a refused write changes no byte and no size. The offset is checked against
    // SIZE_MAX - count first, so that the sum below cannot wrap.
    bool WriteAt(std::uint64_t offset, const void* bytes, std::size_t count)
    {
        if (readers > 0 || offset > SIZE_MAX - count) return false;
        const auto end = static_cast<std::size_t>(offset) + count;
        if (!Reserve(end)) return false;
        // A gap must be cleared, because the buffer may hold fresh memory or bytes from before a
        // truncation. With size 10, 4 bytes at offset 16 clear 10 to 15 and make the size 20.
        if (offset > size) std::memset(data + size, 0, static_cast<std::size_t>(offset) - size);
        if (count > 0) std::memcpy(data + offset, bytes, count);
        if (end > size) size = end;
        return true;
    }
};

struct FileEntry {
    std::shared_ptr<VolumeFile> file;
    std::uint64_t position = 0;
    bool reading = false;
};

struct Volume {
    // Taken by the public functions that touch the volume. Find, AddHandle and Open expect it held
    // already and must not take it again, as it is not recursive.
    std::mutex mutex;
    // Shared with the handles and views, so a file that loses its name lives on until the last of
    // them lets go.
    std::map<std::string, std::shared_ptr<VolumeFile>> files;
    std::vector<FileEntry> handles;  // a handle is an index; a closed one has no file
};

Volume& TheVolume()
{
    static Volume volume;
    return volume;
}

// Null for a negative, unknown or closed handle. The pointer goes into the handles vector, so use
// it only under the same lock: a later open may move the entries.
FileEntry* Find(Volume& volume, FileHandle handle)
{
    if (handle < 0 || static_cast<std::size_t>(handle) >= volume.handles.size()) return nullptr;
    FileEntry& open = volume.handles[static_cast<std::size_t>(handle)];
    return open.file ? &open : nullptr;
}

// Takes the lowest free slot: with 0, 1 and 2 open, closing 1 makes 1 the next handle. A handle
// kept after its close may therefore name another file.
FileHandle AddHandle(Volume& volume, std::shared_ptr<VolumeFile> file, bool reading)
{
    std::size_t slot = 0;
    while (slot < volume.handles.size() && volume.handles[slot].file) ++slot;
    if (slot == volume.handles.size()) volume.handles.emplace_back();
    // Counted after the vector has grown, the only step here that can throw, so running out of
    // memory leaves no reader behind that nobody would close.
    if (reading) ++file->readers;
    volume.handles[slot] = FileEntry{std::move(file), 0, reading};
    return static_cast<FileHandle>(slot);
}

FileHandle Open(Volume& volume, const std::string& name, FileAccess access)
{
    const auto found = volume.files.find(name);
    switch (access) {
        case FileAccess::ReadShared:
            if (found == volume.files.end()) return kInvalidFile;
            return AddHandle(volume, found->second, true);
        case FileAccess::CreateNew:
            if (found != volume.files.end()) return kInvalidFile;
            break;
        case FileAccess::CreateReadWrite:
            if (found != volume.files.end()) {
                if (found->second->readers > 0) return kInvalidFile;
                // Only the size drops. The buffer and its capacity stay for the next write, and
                // other writers' handles to this file keep their own positions.
                found->second->size = 0;
                return AddHandle(volume, found->second, false);
            }
            break;
    }
    auto file = std::make_shared<VolumeFile>();
    volume.files[name] = file;
    return AddHandle(volume, std::move(file), false);
}

}  // namespace

FileHandle OpenFile(const char* path, FileAccess access, PathText)
{
    Volume& volume = TheVolume();
    const std::lock_guard<std::mutex> lock(volume.mutex);
    try {
        return Open(volume, path, access);
    } catch (const std::bad_alloc&) {
        return kInvalidFile;
    }
}

void CloseFile(FileHandle file)
{
    Volume& volume = TheVolume();
    const std::lock_guard<std::mutex> lock(volume.mutex);
    FileEntry* open = Find(volume, file);
    if (open == nullptr) return;
    // Before the reset, which drops the handle's share and marks the slot free.
    if (open->reading) --open->file->readers;
    open->file.reset();
}

// Checks once, without waiting or holding anything: each write tests the readers again, so Unlock
// has nothing to undo.
bool LockForWriting(FileHandle file)
{
    Volume& volume = TheVolume();
    const std::lock_guard<std::mutex> lock(volume.mutex);
    const FileEntry* open = Find(volume, file);
    return open != nullptr && open->file->readers == 0;
}

void Unlock(FileHandle) {}

void Discard(FileHandle file)
{
    Volume& volume = TheVolume();
    const std::lock_guard<std::mutex> lock(volume.mutex);
    FileEntry* open = Find(volume, file);
    if (open != nullptr && open->file->readers == 0) open->file->size = 0;
}

void DescribeFileFailure(char* text, std::size_t capacity)
{
    // The module's volume holds only what the page put there.
    if (capacity > 0)
        std::snprintf(text, capacity, "%s", "no such file in the module's memory, or empty");
}

bool OpenFailedForWantOfHandles()
{
    return false;
}

bool MapReadOnly(FileHandle file, MappedView* view)
{
    Volume& volume = TheVolume();
    const std::lock_guard<std::mutex> lock(volume.mutex);
    const FileEntry* open = Find(volume, file);
    // Only a reader's handle maps: its share keeps writers from moving or
    // changing the bytes while the view lives.
    if (open == nullptr || !open->reading || open->file->size == 0) return false;
    // The view owns a share of its own, on the heap because MappedView carries just a plain
    // pointer. It keeps the buffer alive after the handle closes or the name goes.
    auto* keep = new (std::nothrow) std::shared_ptr<VolumeFile>(open->file);
    if (keep == nullptr) return false;
    ++open->file->readers;
    view->data = open->file->data;
    view->size = open->file->size;
    view->mapping = keep;
    return true;
}

void Unmap(const MappedView& view)
{
    auto* keep = static_cast<std::shared_ptr<VolumeFile>*>(view.mapping);
    if (keep == nullptr) return;
    Volume& volume = TheVolume();
    const std::lock_guard<std::mutex> lock(volume.mutex);
    // Uncounted while the share still holds the file; the delete may free the file and its buffer.
    --(*keep)->readers;
    delete keep;
}

bool WriteAll(FileHandle file, const void* data, std::size_t count)
{
    Volume& volume = TheVolume();
    const std::lock_guard<std::mutex> lock(volume.mutex);
    FileEntry* open = Find(volume, file);
    if (open == nullptr || open->reading || !open->file->WriteAt(open->position, data, count)) {
        return false;
    }
    // Moves only after a whole write, so a failed one can be repeated at the same place.
    open->position += count;
    return true;
}

bool WriteAt(FileHandle file, std::int64_t offset, const void* data, std::size_t count)
{
    Volume& volume = TheVolume();
    const std::lock_guard<std::mutex> lock(volume.mutex);
    FileEntry* open = Find(volume, file);
    // The sign is tested before the cast, which would turn -1 into a huge offset.
    return open != nullptr && !open->reading && offset >= 0 &&
           open->file->WriteAt(static_cast<std::uint64_t>(offset), data, count);
}

bool RenameReplacing(const char* from, const char* to)
{
    Volume& volume = TheVolume();
    const std::lock_guard<std::mutex> lock(volume.mutex);
    try {
        const auto found = volume.files.find(from);
        if (found == volume.files.end()) return false;
        // Held here across the erase, which might otherwise drop the last share and free the file.
        std::shared_ptr<VolumeFile> file = found->second;
        volume.files.erase(found);
        volume.files[to] = std::move(file);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool RemoveFile(const char* path)
{
    Volume& volume = TheVolume();
    const std::lock_guard<std::mutex> lock(volume.mutex);
    return volume.files.erase(path) == 1;
}

// One module instance is one process.
std::uint32_t ProcessId()
{
    return 1;
}

bool PutVolumeFile(const char* path, const void* data, std::size_t size)
{
    Volume& volume = TheVolume();
    const std::lock_guard<std::mutex> lock(volume.mutex);
    try {
        std::shared_ptr<VolumeFile>& slot = volume.files[path];
        if (slot && slot->readers > 0) return false;
        // Filled apart and swapped in only when complete: if the copy fails, a file already under
        // this name keeps its content. Handles open on that file go on using it, not the new one.
        auto file = std::make_shared<VolumeFile>();
        if (!file->WriteAt(0, data, size)) return false;
        slot = std::move(file);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// On success the caller owns the buffer, which must go back through free. An empty file gives a
// null pointer and size 0.
bool TakeVolumeFile(const char* path, std::uint8_t** data, std::size_t* size)
{
    Volume& volume = TheVolume();
    const std::lock_guard<std::mutex> lock(volume.mutex);
    const auto found = volume.files.find(path);
    if (found == volume.files.end() || found->second->readers > 0) return false;
    VolumeFile& file = *found->second;
    *data = file.size > 0 ? file.data : nullptr;
    *size = file.size;
    // A truncated file can have size 0 and still own a buffer; that one is left for the destructor
    // to free.
    if (file.size > 0) file.data = nullptr;
    // A writer's handle may still be open: with no capacity left, its next write gets memory
    // through Reserve instead of reaching into the buffer given away.
    file.size = file.capacity = 0;
    volume.files.erase(found);
    return true;
}

// Replacing a file: the volume's rename is one step already, and nothing
// in the module's memory outlives it to be made durable.
const char* const kPathSeparators = "/";

// Creates nothing in the volume: the temporary file appears when writePath is opened.
AtomicReplace PlanAtomicReplace(const std::string& path)
{
    AtomicReplace plan;
    plan.target = path;
    plan.writePath = TemporaryNameBeside(path, 255);
    return plan;
}

// The rename runs under one hold of the mutex, so an open sees the old file or the new one.
// Readers of the old file do not stop it.
bool CommitAtomicReplace(const AtomicReplace& plan)
{
    return plan.InPlace() || RenameReplacing(plan.writePath.c_str(), plan.target.c_str());
}

void AbandonAtomicReplace(const AtomicReplace& plan)
{
    if (!plan.InPlace()) RemoveFile(plan.writePath.c_str());
}

}  // namespace zq::platform
