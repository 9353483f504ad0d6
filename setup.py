"""Builds abic._abic with the project's CMake (see pyproject.toml).

The extension is the CMake target abic_python, linked against the static
library, so the wheel holds one self-contained module.  The version is the
CMake project's.
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as cmake:
        return re.search(r"project\(abic VERSION ([0-9.]+)", cmake.read()).group(1)


class CMakeExtension(Extension):
    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.join(os.path.abspath(self.build_temp), "cmake")
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(8, os.cpu_count() or 1))
        subprocess.run([
            "cmake", "-S", ROOT, "-B", build_dir,
            f"-DCMAKE_BUILD_TYPE={'Debug' if self.debug else 'Release'}",
            f"-DPython_EXECUTABLE={sys.executable}",
            "-DABIC_BUILD_PYTHON=ON", "-DABIC_BUILD_TESTS=OFF", "-DABIC_BUILD_TOOLS=OFF",
            "-DABIC_BUILD_EXAMPLES=OFF",
        ], check=True)
        subprocess.run(["cmake", "--build", build_dir, "--target", ext.target, "--parallel", jobs],
                       check=True)
        built = os.path.join(build_dir, "python", "abic", os.path.basename(self.get_ext_filename(ext.name)))
        destination = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        shutil.copyfile(built, destination)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("abic._abic", target="abic_python")],
    cmdclass={"build_ext": CMakeBuild},
)
