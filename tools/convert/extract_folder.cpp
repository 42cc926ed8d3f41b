/*
 * Builds one output folder in steps that can be undone. The constructor makes the missing folders
 * and records them in created_, Stage collects finished temporary files, possibly from several
 * threads, and Commit moves them into place and clears out leftovers of an earlier run. Until
 * Commit sets committed_, the destructor drops both the staged files and the recorded folders.
 * Commit reads staged_ without taking lock_, so every Stage call must have returned before it
 * starts.
 */
#include "extract_folder.h"

#include "failure.h"
#include "file_io.h"
#include "json.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zqtool {

namespace fs = std::filesystem;

namespace {

// The names `extract` gives its files; only such files of a previous
// manifest are ever removed.
bool IsExtractName(const std::string& name)
{
    const auto endsWithPng = [&] {
        return name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    };
    // The name comes from a manifest on disk and is later joined to the folder and unlinked, so a
    // slash is refused: "layer-3.png" passes, "layer-a/b.png" does not.
    return name.find('/') == std::string::npos &&
           (name == "composite.png" || (name.rfind("layer-", 0) == 0 && endsWithPng()));
}

void AddFile(const Json& image, std::vector<std::string>& names)
{
    const Json* file = FindMember(image, "file");
    if (file != nullptr && file->is_string() && IsExtractName(file->get<std::string>())) {
        names.push_back(file->get<std::string>());
    }
}

}  // namespace

ExtractFolder::ExtractFolder(const std::string& dir) : dir_(dir)
{
    std::vector<std::string> missing;
    fs::path folder = fs::path(dir).lexically_normal();
    if (folder.has_parent_path() && folder.filename().empty()) folder = folder.parent_path();
    for (fs::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        std::error_code error;
        // symlink_status does not follow links, so a dangling link counts as present here and is
        // reported by the stat below.
        if (fs::exists(fs::symlink_status(p, error))) break;
        missing.push_back(p.string());
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) {
            NoteMadeFolder(*it);
            // Only folders this call made are recorded; one that appeared in the meantime (EEXIST)
            // is not, so the destructor leaves it alone.
            created_.push_back(*it);
        } else if (errno != EEXIST) {
            FailErrno(*it, "cannot create the folder", errno);
        }
    }
    struct stat st {};
    if (::stat(dir_.c_str(), &st) != 0) FailErrno(dir_, "", errno);
    if (!S_ISDIR(st.st_mode)) FailErrno(dir_, "", ENOTDIR);
}

ExtractFolder::~ExtractFolder()
{
    if (!committed_) {
        // The temporary files go first, then the folders from the innermost out, because rmdir
        // removes only an empty folder.
        staged_.clear();
        for (auto it = created_.rbegin(); it != created_.rend(); ++it) ::rmdir(it->c_str());
    }
    ForgetMadeFolders();
}

std::string ExtractFolder::PathOf(const std::string& name) const
{
    return (fs::path(dir_) / name).string();
}

void ExtractFolder::Stage(const std::string& name, TempFile file)
{
    const std::lock_guard<std::mutex> hold(lock_);
    staged_.emplace_back(name, std::move(file));
}

std::vector<std::string> ExtractFolder::PreviousFiles() const
{
    std::ifstream in(PathOf(kManifestName), std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<std::string> names;
    try {
        const Json manifest = ParseJson(text.str());
        if (const Json* composite = FindMember(manifest, "composite")) AddFile(*composite, names);
        if (const Json* layers = FindMember(manifest, "layers"); layers && layers->is_array()) {
            for (const Json& layer : *layers) AddFile(layer, names);
        }
    } catch (const JsonError&) {
        return {};  // not one of ours: nothing of it is removed
    }
    return names;
}

void ExtractFolder::Commit(const std::string& manifest)
{
    const std::string manifestPath = PathOf(kManifestName);
    TempFile manifestFile = TempFile::Replacing(manifestPath, manifestPath);
    // fwrite may fail without setting errno; clearing it first shows whether there is a reason to
    // report, and EIO stands in when there is none.
    errno = 0;
    int error =
        std::fwrite(manifest.data(), 1, manifest.size(), manifestFile.Stream()) == manifest.size()
            ? 0
        : errno != 0 ? errno
                     : EIO;
    if (error == 0) error = manifestFile.SetMode(DefaultFileMode());
    if (error == 0) error = manifestFile.Close();
    if (error != 0) FailErrno(manifestPath, "", error);

    // The old manifest has to be read before CommitAll puts the new one in its place.
    const std::vector<std::string> previous = PreviousFiles();
    // The PNGs first, the manifest that lists them last.
    std::vector<TempFile*> files;
    for (auto& staged : staged_) files.push_back(&staged.second);
    files.push_back(&manifestFile);
    std::size_t committed = 0;
    if (const int commitError = TempFile::CommitAll(files, committed)) {
        // With three staged files and committed at 1, staged_[0] is unlinked and the message names
        // staged_[1]; at 3, it names the manifest.
        for (std::size_t i = 0; i < committed && i < staged_.size(); ++i) {
            ::unlink(PathOf(staged_[i].first).c_str());
        }
        FailErrno(committed < staged_.size() ? PathOf(staged_[committed].first) : manifestPath, "",
                  commitError);
    }
    committed_ = true;
    std::set<std::string> written;
    for (const auto& staged : staged_) written.insert(staged.first);
    // If the old manifest lists layer-0.png and layer-1.png and only layer-0.png was staged,
    // layer-1.png goes. A failed unlink is ignored, as the new files are already in place.
    for (const std::string& name : previous) {
        if (written.count(name) == 0) ::unlink(PathOf(name).c_str());
    }
}

}  // namespace zqtool
