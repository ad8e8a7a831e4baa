"""The build of the Python package zanfo for pip: python/zanfo as it is, and
the extension _zanfo made by the project's own CMake build, with the flags
and the sources the programs are built from, so that the module rounds as
the program does.

The version is the program's, the one its banner prints.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def program_version():
    # The same text CMakeLists.txt reads for the project's version.
    header = (ROOT / "src" / "base" / "version.hpp").read_text(encoding="utf-8")
    return re.search(r'version_text = "V([0-9.]+)"', header).group(1)


class cmake_build_ext(build_ext):
    """Configures the project with CMake in the build's temporary folder and
    builds only the module's target, for the interpreter that runs pip."""

    def build_extension(self, ext):
        cmake = os.environ.get("CMAKE", "cmake")
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [cmake, "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DZANFO_PYTHON=ON", "-DPython3_EXECUTABLE=" + sys.executable]
        # pybind11 from the build's environment (a wheel) when pip put it
        # there; else CMake finds the system's (python3-pybind11).
        try:
            import pybind11
            cmake_dir = pybind11.get_cmake_dir()
            if os.path.isfile(os.path.join(cmake_dir, "pybind11Config.cmake")):
                configure.append("-Dpybind11_DIR=" + cmake_dir)
        except ImportError:
            pass
        self.spawn(configure)
        compile_ = [cmake, "--build", str(build), "--target", "zanfo_python"]
        jobs = self.parallel or (None if os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL")
                                 else os.cpu_count())
        if jobs:
            compile_ += ["-j", str(jobs)]
        self.spawn(compile_)
        built = sorted((build / "python" / "zanfo").glob("_zanfo*.so"))
        if len(built) != 1:
            sys.exit("CMake built no single module _zanfo in %s" % (build / "python" / "zanfo"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=program_version(),
    package_dir={"": "python"},
    packages=["zanfo"],
    package_data={"zanfo": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("zanfo._zanfo", sources=[])],
    cmdclass={"build_ext": cmake_build_ext},
)
