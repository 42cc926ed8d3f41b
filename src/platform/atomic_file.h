// Replacing a file in one step: a new version is written to a temporary
// file beside the one it replaces, made durable, and renamed over it, so
// that others see the old file or the new one, never a part, even after a
// power failure.
//
// Only a regular file (or a name that does not exist yet) is replaced that
// way. A symbolic link is followed, so that its target gets the new version
// and the link stays. Anything else, such as a character device or a FIFO,
// is never replaced: it is written in place, as the plain writer writes it
// (which takes devices and refuses FIFOs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zq::platform {

struct AtomicReplace {
    // The file that gets the document: a temporary file beside the target
    // when replacing, the target itself when written in place.
    std::string writePath;
    // The file that the temporary replaces: the path given, its links
    // followed. Empty when written in place.
    std::string target;

    bool InPlace() const { return target.empty(); }
};

// The characters that end a folder's name in a path.
extern const char* const kPathSeparators;

// Paths are UTF-8 (the document API's).
//
// Decides where a document for path is written. The temporary's name fits
// in a folder entry whenever the target's does.
AtomicReplace PlanAtomicReplace(const std::string& path);

// Makes the temporary's contents durable, renames it over the target and
// makes the rename durable; false when any step fails.
bool CommitAtomicReplace(const AtomicReplace& plan);

// The same for several files that are to appear together (the files of one
// output folder): every temporary's contents made durable, then each
// renamed in order, then the folders synced once each. *renamed (may be
// null) receives how many were renamed, those before the one that failed;
// false when any step fails.
bool CommitAtomicReplaces(const AtomicReplace* plans, std::size_t count, std::size_t* renamed);

// Removes the temporary after a failure.
void AbandonAtomicReplace(const AtomicReplace& plan);

// A number that tells this process from the others running.
std::uint32_t ProcessId();

// The temporary's name in the folder of target: target's own name, cut so
// that the whole fits in nameMax bytes, then a suffix that tells this
// process and this write from others. Cuts fall on whole UTF-8 characters.
std::string TemporaryNameBeside(const std::string& target, std::size_t nameMax);

}  // namespace zq::platform
