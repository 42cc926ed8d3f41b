"""Builds the zqpsd extension with the project's own CMake build: the
library (linked in statically), the conversion library that the
command-line tool shares, and the module, as python/CMakeLists.txt makes
them. Needs CMake 3.25+, a C++20 compiler, libspng and nlohmann/json
(Debian: cmake g++ libspng-dev nlohmann-json3-dev pkg-config) and pybind11
(pybind11-dev, or the pybind11 package from an index); no download."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def pybind11_cmake_dir():
    """pybind11's CMake package where the pybind11 Python package is installed
    (as an isolated build installs it); otherwise CMake finds the system's."""
    try:
        import pybind11
    except ImportError:
        return None
    return pybind11.get_cmake_dir()


class CMakeBuild(build_ext):
    """Configures the project with the Python extension alone and builds it."""

    def build_extension(self, ext):
        cmake = shutil.which("cmake")
        if cmake is None:
            raise RuntimeError("building zqpsd needs CMake 3.25 or later (Debian: cmake)")
        build = Path(self.build_temp).resolve() / "cmake"
        output = build / "module"
        configure = [
            cmake, "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=" + ("Debug" if self.debug else "Release"),
            "-DZQPSD_BUILD_PYTHON=ON", "-DZQPSD_BUILD_TOOLS=OFF", "-DZQPSD_BUILD_TESTS=OFF",
            "-DZQPSD_BUILD_EXAMPLES=OFF", "-DZQPSD_INSTALL=OFF",
            "-DPython_EXECUTABLE=" + sys.executable,
            "-DZQPSD_PYTHON_OUTPUT_DIR=" + str(output),
        ]
        # The generator is chosen once, when the build folder is new.
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        cmake_dir = pybind11_cmake_dir()
        if cmake_dir:
            configure.append("-Dpybind11_DIR=" + cmake_dir)
        subprocess.run(configure, check=True)
        subprocess.run([cmake, "--build", str(build), "--target", "_zqpsd", "--parallel",
                        str(self.parallel or os.cpu_count() or 1)], check=True)
        built = sorted(output.glob("_zqpsd*"))
        if len(built) != 1:
            raise RuntimeError(f"the build left {len(built)} modules in {output}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    name="zqpsd",
    version="1.1.0",
    description="Read and write layered Photoshop documents (PSD and PSB, every mode and depth)",
    packages=["zqpsd", "zqpsd.batch"],
    entry_points={"console_scripts": ["zqpsd-batch = zqpsd.batch.cli:main"]},
    ext_modules=[Extension("zqpsd._zqpsd", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    install_requires=["numpy"],
    # Batch conversion runs on dask.distributed (Debian's python3-distributed).
    extras_require={"batch": ["distributed"]},
    zip_safe=False,
)
