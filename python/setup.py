"""Builds the zqpsd extension from the library's own sources (../src) and the
command-line tool's (../tools/zqpsd), with pybind11, NumPy and libspng as
Debian installs them; no download."""
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def library_sources():
    """The library's sources as src/CMakeLists.txt lists them: the common
    ones and this platform's. Absolute paths, so that the objects stay
    inside the build folder."""
    cmake = (ROOT / "src" / "CMakeLists.txt").read_text()
    common = re.search(r"set\(ZQPSD_SOURCES(.*?)\)", cmake, re.S).group(1).split()
    platform = re.search(r"if\(WIN32\)\s*list\(APPEND ZQPSD_SOURCES(.*?)\)\s*else\(\)\s*"
                         r"list\(APPEND ZQPSD_SOURCES(.*?)\)", cmake, re.S)
    own = platform.group(1 if sys.platform == "win32" else 2).split()
    return [str(ROOT / "src" / name) for name in common + own]


def tool_sources():
    """The command-line tool's code but its entry point (zqpsd_tool_core in
    tools/zqpsd/CMakeLists.txt), which the package runs for its batch
    conversion so that it writes the tool's files to the byte."""
    cmake = (ROOT / "tools" / "zqpsd" / "CMakeLists.txt").read_text()
    names = re.search(r"add_library\(zqpsd_tool_core STATIC(.*?)\)", cmake, re.S).group(1).split()
    return [str(ROOT / "tools" / "zqpsd" / name) for name in names]


def spng_flags():
    """libspng's compile and link flags from pkg-config (Debian's libspng-dev),
    or the plain library where pkg-config does not know it."""
    try:
        cflags = subprocess.run(["pkg-config", "--cflags", "spng"], check=True,
                                capture_output=True, text=True).stdout.split()
        libs = subprocess.run(["pkg-config", "--libs", "spng"], check=True,
                              capture_output=True, text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        return [], [], ["spng"]
    includes = [flag[2:] for flag in cflags if flag.startswith("-I")]
    libraries = [flag[2:] for flag in libs if flag.startswith("-l")]
    return includes, [flag[2:] for flag in libs if flag.startswith("-L")], libraries


def inflate_library():
    """The inflate library of ZIP channels as cmake/ZqPsdInflate.cmake
    chooses it: libdeflate where its header is found (Debian's
    libdeflate-dev), zlib otherwise."""
    for folder in ("/usr/include", "/usr/local/include"):
        if (Path(folder) / "libdeflate.h").exists():
            return "ZQPSD_INFLATE_LIBDEFLATE", "deflate"
    return "ZQPSD_INFLATE_ZLIB", "z"


class BuildExt(build_ext):
    """Compiles the C++ sources as C++20, several at a time (they do not
    depend on each other)."""

    def build_extensions(self):
        compiler = self.compiler
        compile_one = compiler._compile

        def compile_cpp(obj, src, ext, cc_args, extra_postargs, pp_opts):
            extra = list(extra_postargs) + (["-std=c++20"] if src.endswith(".cpp") else [])
            return compile_one(obj, src, ext, cc_args, extra, pp_opts)

        def compile_all(sources, output_dir=None, macros=None, include_dirs=None, debug=0,
                        extra_preargs=None, extra_postargs=None, depends=None):
            macros, objects, extra_postargs, pp_opts, build = compiler._setup_compile(
                output_dir, macros, include_dirs, sources, depends, extra_postargs)
            cc_args = compiler._get_cc_args(pp_opts, debug, extra_preargs)
            with ThreadPoolExecutor(os.cpu_count() or 1) as pool:
                list(pool.map(lambda obj: compile_cpp(obj, *build[obj], cc_args, extra_postargs,
                                                      pp_opts), objects))
            return objects

        compiler.compile = compile_all
        super().build_extensions()


SPNG_INCLUDES, SPNG_LIBRARY_DIRS, SPNG_LIBRARIES = spng_flags()
INFLATE_DEFINE, INFLATE_LIBRARY = inflate_library()

extension = Extension(
    "zqpsd._zqpsd",
    sources=[str(HERE / "src" / name) for name in ("module.cpp", "tool.cpp")] +
    library_sources() + tool_sources(),
    include_dirs=[str(HERE / "src"), str(ROOT / "include"), str(ROOT / "src"),
                  str(ROOT / "tools" / "zqpsd"), numpy.get_include()] + SPNG_INCLUDES,
    library_dirs=SPNG_LIBRARY_DIRS,
    libraries=SPNG_LIBRARIES + [INFLATE_LIBRARY],
    define_macros=[("ZQPSD_BUILDING_LIBRARY", "1"), (INFLATE_DEFINE, "1")],
    extra_compile_args=["-O3", "-fvisibility=hidden", "-fno-strict-aliasing"],
    language="c++",
)

setup(
    name="zqpsd",
    version="1.1.0",
    description="Read and write layered Photoshop documents (PSD, RGB, 8 bits)",
    packages=["zqpsd", "zqpsd.batch"],
    entry_points={"console_scripts": ["zqpsd-batch = zqpsd.batch.cli:main"]},
    ext_modules=[extension],
    cmdclass={"build_ext": BuildExt},
    python_requires=">=3.9",
    install_requires=["numpy"],
    # Batch conversion runs on dask.distributed (Debian's python3-distributed).
    extras_require={"batch": ["distributed"]},
    zip_safe=False,
)
