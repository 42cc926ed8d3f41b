"""Builds the zqpsd extension from the library's own sources (../src), with
pybind11 and NumPy as Debian installs them; no download."""
import os
import re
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


extension = Extension(
    "zqpsd._zqpsd",
    sources=[str(HERE / "src" / "module.cpp")] + library_sources(),
    include_dirs=[str(ROOT / "include"), str(ROOT / "src"), numpy.get_include()],
    define_macros=[("ZQPSD_BUILDING_LIBRARY", "1")],
    extra_compile_args=["-O3", "-fvisibility=hidden", "-fno-strict-aliasing"],
    language="c++",
)

setup(
    name="zqpsd",
    version="1.0.4",
    description="Read and write layered Photoshop documents (PSD, RGB, 8 bits)",
    packages=["zqpsd"],
    ext_modules=[extension],
    cmdclass={"build_ext": BuildExt},
    python_requires=">=3.9",
    install_requires=["numpy"],
    zip_safe=False,
)
