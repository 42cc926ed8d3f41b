// zqpsd._zqpsd.tool: the conversion library that the command-line tool is
// made of, inside the package. `extract` runs exactly as `zqpsd extract`
// does, the composite is the one it writes into composite.png, PNG files go
// through its encoder (libspng, with the tool's settings) and every file
// through its atomic replace, so that what the batch conversion writes is
// the tool's output to the byte. Everything runs with the GIL released; the
// conversion library's failures become zqpsd.Error.
#include "errors.h"
#include "extract.h"
#include "failure.h"
#include "gil.h"
#include "input_file.h"
#include "png_io.h"
#include "temp_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// Runs `work` without the GIL; a failure of the tool's is raised once the
// GIL is back.
template <typename Work>
void RunReleased(Work&& work)
{
    std::optional<zqtool::Failure> failure;
    {
        const zqpy::WithoutGil released;
        try {
            work();
        } catch (const zqtool::Failure& f) {
            failure = f;
        } catch (const std::bad_alloc&) {
            failure = zqtool::Failure{zqtool::kExitFailed, "out of memory", ZQPSD_ERR_NO_MEMORY,
                                      "out of memory"};
        }
    }
    if (!failure) return;
    std::optional<std::int32_t> status;
    if (failure->status != ZQPSD_OK) status = failure->status;
    zqpy::RaiseError(failure->message, status,
                     failure->reason.empty() ? failure->message : failure->reason);
}

py::list Extract(const std::string& source, const std::string& outDir, bool canvas, bool trim,
                 bool flatten, int pngLevel, int jobs, int depth)
{
    // The files get the umask of the moment, which the host may have
    // changed since import.
    zqtool::NoteUmask();
    if (pngLevel < -1 || pngLevel > 9) throw py::value_error("png_level is -1 or 0 to 9");
    if (jobs < 1 || jobs > 256) throw py::value_error("jobs is 1 to 256");
    if (depth != 8 && depth != 16) throw py::value_error("depth is 8 or 16");
    zqtool::ExtractOptions options;
    options.source = source;
    options.outDir = outDir;
    options.canvas = canvas;
    options.trim = trim;
    options.flatten = flatten;
    options.pngLevel = pngLevel;
    options.jobs = jobs;
    options.depth = depth;
    std::vector<std::string> messages;
    RunReleased([&] { zqtool::ExtractDocument(options, &messages); });
    py::list texts;
    for (const std::string& message : messages) texts.append(zqpy::FileNameText(message));
    return texts;
}

// (height, width, 4) RGBA over the pixels' own memory.
py::array_t<std::uint8_t> RgbaArray(std::vector<std::uint8_t>&& bgra, std::int64_t width,
                                    std::int64_t height)
{
    auto* owned = new std::vector<std::uint8_t>(std::move(bgra));
    zqtool::SwapRedBlue(owned->data(), owned->size() / 4);
    const py::capsule owner(owned,
                            [](void* v) { delete static_cast<std::vector<std::uint8_t>*>(v); });
    return py::array_t<std::uint8_t>({height, width, std::int64_t{4}}, owned->data(), owner);
}

py::tuple Composite(const std::string& source, bool flatten)
{
    std::vector<std::uint8_t> pixels;
    std::string warning;
    RECT rect{};
    RunReleased([&] {
        const zqtool::InputFile input(source);
        const zqtool::Document doc(input);
        rect = zqtool::CompositeImage(doc, flatten, pixels, warning);
    });
    const py::array_t<std::uint8_t> image =
        RgbaArray(std::move(pixels), zqtool::RectWidth(rect), zqtool::RectHeight(rect));
    py::list warnings;
    if (!warning.empty()) warnings.append(py::str(warning));
    return py::make_tuple(image, warnings);
}

void WritePng(const std::string& path, const py::array& image, int pngLevel)
{
    if (pngLevel < -1 || pngLevel > 9) throw py::value_error("png_level is -1 or 0 to 9");
    const auto rgba =
        py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>::ensure(image);
    if (!rgba || rgba.ndim() != 3 || rgba.shape(2) != 4 || rgba.shape(0) < 1 || rgba.shape(1) < 1 ||
        rgba.shape(0) > zqtool::kMaxPngSide || rgba.shape(1) > zqtool::kMaxPngSide) {
        throw py::value_error("an image is a non-empty (height, width, 4) uint8 array");
    }
    const auto height = static_cast<std::int32_t>(rgba.shape(0));
    const auto width = static_cast<std::int32_t>(rgba.shape(1));
    // The files get the umask of the moment, which the host may have
    // changed since import.
    zqtool::NoteUmask();
    std::vector<std::uint8_t> bgra(rgba.data(), rgba.data() + rgba.size());
    RunReleased([&] {
        zqtool::SwapRedBlue(bgra.data(), bgra.size() / 4);
        zqtool::WritePngInPlace(path, {bgra.data(), width, height}, pngLevel);
    });
}

// Writes bytes to path as the tool writes its files: a temporary file beside
// path that replaces it, durably, once complete.
void WriteFile(const std::string& path, const py::bytes& data)
{
    const std::string bytes = data;
    zqtool::NoteUmask();
    RunReleased([&] {
        zqtool::TempFile file = zqtool::TempFile::Replacing(path, path);
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file.Stream()) != bytes.size()) {
            zqtool::FailErrno(path, "", errno != 0 ? errno : EIO);
        }
        int error = file.SetMode(zqtool::DefaultFileMode());
        if (error == 0) error = file.Commit();
        if (error != 0) zqtool::FailErrno(path, "", error);
    });
}

}  // namespace

namespace zqpy {

void RegisterTool(py::module_ tool)
{
    // Files the tool writes get the permissions open() gives; the host keeps
    // its own signal handling.
    zqtool::NoteUmask();

    tool.def("extract", &Extract, py::arg("source"), py::arg("out_dir"), py::arg("canvas") = false,
             py::arg("trim") = false, py::arg("flatten") = false, py::arg("png_level") = -1,
             py::arg("jobs") = 1, py::arg("depth") = 8,
             "Extracts a document as `zqpsd extract SOURCE OUT_DIR` does (--canvas, --trim,\n"
             "--flatten, --png-level, --jobs, --depth); returns the warnings it would print.\n"
             "Raises zqpsd.Error, having left OUT_DIR as it was.");
    tool.def("composite", &Composite, py::arg("source"), py::arg("flatten") = true,
             "The composite as `zqpsd extract [--flatten]` writes composite.png, as a\n"
             "(height, width, 4) RGBA array, and the warnings it would print (what the\n"
             "library's rendering of a placeholder's layers left out).");
    tool.def("write_png", &WritePng, py::arg("path"), py::arg("rgba"), py::arg("png_level") = -1,
             "Writes an RGBA image as the tool writes its PNG files: a temporary file\n"
             "beside path that replaces it, durably, when complete.");
    tool.def("write_file", &WriteFile, py::arg("path"), py::arg("data"),
             "Writes bytes to path as the tool writes its files: a temporary file beside\n"
             "path that replaces it, durably, when complete. Raises zqpsd.Error.");
}

}  // namespace zqpy
