/*
 * Prepares the destination folder, collects finished temporary files and puts them in place as one
 * set with the manifest. The constructor makes the missing folders, Stage gathers files under a
 * lock, and Commit moves them to their final names, manifest last, then deletes files that only
 * the previous manifest listed. If Commit does not get that far, the destructor drops the staged
 * files and removes the folders made here. Commit takes no lock, so the Stage calls must have
 * finished before it runs.
 */
#include "extract_folder.h"

#include "failure.h"
#include "file_io.h"
#include "json.h"

#include <cerrno>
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
    // PathOf joins the name to the folder, so a name with a '/' could lead to a file elsewhere.
    return name.find('/') == std::string::npos &&
           (name == "composite.png" || (name.rfind("layer-", 0) == 0 && endsWithPng()));
}

void AddFile(const JsonValue& image, std::vector<std::string>& names)
{
    const JsonValue* file = image.Find("file");
    if (file != nullptr && file->kind == JsonValue::Kind::String && IsExtractName(file->text)) {
        names.push_back(file->text);
    }
}

}  // namespace

ExtractFolder::ExtractFolder(const std::string& dir) : dir_(dir)
{
    std::vector<std::string> missing;
    fs::path folder = fs::path(dir).lexically_normal();
    // "out/sub/" ends in an empty file name. Without this step the walk below would list both
    // "out/sub/" and "out/sub".
    if (folder.has_parent_path() && folder.filename().empty()) folder = folder.parent_path();
    // Walks up to the first path that exists: with only "a" present, "a/b/c" lists "a/b/c", then
    // "a/b". symlink_status does not follow links, so a dangling link counts as existing.
    for (fs::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        std::error_code error;
        if (fs::exists(fs::symlink_status(p, error))) break;
        missing.push_back(p.string());
        if (p == p.parent_path()) break;
    }
    // The list runs deepest first, so it is walked backwards to make parents before children. A
    // folder that appeared in the meantime (EEXIST) is not recorded, and so the destructor leaves
    // it alone.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) {
            NoteMadeFolder(*it);
            created_.push_back(*it);
        } else if (errno != EEXIST) {
            FailErrno(*it, "cannot create the folder", errno);
        }
    }
    struct stat st {};
    // An existing path may still be a plain file or a dangling link; both are caught here.
    if (::stat(dir_.c_str(), &st) != 0) FailErrno(dir_, "", errno);
    if (!S_ISDIR(st.st_mode)) FailErrno(dir_, "", ENOTDIR);
}

ExtractFolder::~ExtractFolder()
{
    if (!committed_) {
        // The staged files go first because rmdir removes only empty folders; for the same reason
        // the folders go deepest first.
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
        const JsonValue manifest = ParseJson(text.str());
        if (const JsonValue* composite = manifest.Find("composite")) AddFile(*composite, names);
        if (const JsonValue* layers = manifest.Find("layers")) {
            for (const JsonValue& layer : layers->items) AddFile(layer, names);
        }
    } catch (const JsonError&) {
        return {};  // not one of ours: nothing of it is removed
    }
    return names;
}

void ExtractFolder::Commit(const std::string& manifest)
{
    const std::string manifestPath = PathOf(kManifestName);
    // The manifest is written in full before any staged file is moved, so a write error here
    // leaves the folder's existing files as they were.
    TempFile manifestFile(dir_, kManifestName, manifestPath);
    int error = WriteAll(manifestFile.Fd(), manifest.data(), manifest.size());
    if (error == 0) error = manifestFile.SetMode(DefaultFileMode());
    if (error == 0) error = manifestFile.CloseFd();
    if (error != 0) FailErrno(manifestPath, "", error);

    // Must be read before the new manifest takes the old one's place.
    const std::vector<std::string> previous = PreviousFiles();
    std::set<std::string> written;
    // `written` holds just the names already moved. FailErrno throws, so undo does not return to
    // the loop.
    const auto undo = [&](const std::string& path, int renameError) {
        for (const std::string& name : written) ::unlink(PathOf(name).c_str());
        FailErrno(path, "", renameError);
    };
    for (auto& [name, file] : staged_) {
        if (const int renameError = file.CommitTo(PathOf(name))) undo(PathOf(name), renameError);
        written.insert(name);
    }
    if (const int renameError = manifestFile.CommitTo(manifestPath)) {
        undo(manifestPath, renameError);
    }
    // From here the destructor keeps the folders. If the old manifest listed layer-0.png to
    // layer-4.png and this run wrote 0 to 2, the loop deletes 3 and 4.
    committed_ = true;
    for (const std::string& name : previous) {
        if (written.count(name) == 0) ::unlink(PathOf(name).c_str());
    }
}

}  // namespace zqtool
