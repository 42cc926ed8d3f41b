// The output folder of one `extract` run, changed all at once or not at all:
// every PNG is written under a temporary name, and only when the run
// succeeds do the PNGs and then the manifest take their names, and the files
// of the folder's previous manifest that this run did not write again go.
// Otherwise everything this run made is removed, folders included, and the
// folder is as it was.
#pragma once

#include "temp_file.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zqtool {

class ExtractFolder {
public:
    // Creates the folder, and the folders above it that are missing. Throws
    // Failure with the system's reason when it cannot.
    explicit ExtractFolder(const std::string& dir);
    ~ExtractFolder();
    ExtractFolder(const ExtractFolder&) = delete;
    ExtractFolder& operator=(const ExtractFolder&) = delete;

    // The path of a file of the folder.
    std::string PathOf(const std::string& name) const;

    // Keeps an encoded file to be moved to `name` on commit. Thread-safe.
    void Stage(const std::string& name, TempFile file);

    // Writes the manifest, moves every staged file to its name, then removes
    // what the previous manifest listed and this run did not write. Throws
    // Failure, having removed this run's files, when a step fails.
    void Commit(const std::string& manifest);

    static constexpr const char* kManifestName = "manifest.json";

private:
    std::vector<std::string> PreviousFiles() const;

    std::string dir_;
    std::vector<std::string> created_;  // folders made, outermost first
    std::mutex lock_;
    std::vector<std::pair<std::string, TempFile>> staged_;
    bool committed_ = false;
};

}  // namespace zqtool
