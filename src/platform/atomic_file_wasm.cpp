// Replacing a file of the module's memory volume: the rename of the volume
// is one step already, and nothing there outlives the module to be made
// durable.
#include "platform/atomic_file.h"
#include "platform/memory_volume.h"

namespace zq::platform {

const char* const kPathSeparators = "/";

AtomicReplace PlanAtomicReplace(const std::string& path)
{
    AtomicReplace plan;
    plan.target = path;
    plan.writePath = TemporaryNameBeside(path, 255);
    return plan;
}

bool CommitAtomicReplace(const AtomicReplace& plan)
{
    return plan.InPlace() || RenameReplacing(plan.writePath.c_str(), plan.target.c_str());
}

void AbandonAtomicReplace(const AtomicReplace& plan)
{
    if (!plan.InPlace()) RemoveFile(plan.writePath.c_str());
}

}  // namespace zq::platform
