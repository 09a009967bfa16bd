"""Builds the dirudo extension module with the project's CMake build.

    python3 -m venv --system-site-packages .venv
    .venv/bin/pip install --no-build-isolation .

needs only Debian's toolchain (cmake, ninja-build, g++, python3-dev and the
libraries that scripts/setup installs) and works offline: the venv sees
Debian's setuptools and wheel.
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
# The version is set once, in CMakeLists.txt's project().
VERSION = re.search(r"^project\(dirudo VERSION (\S+)", (ROOT / "CMakeLists.txt").read_text(),
                    re.MULTILINE).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        subprocess.check_call(
            [
                "cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja",
                "-DCMAKE_BUILD_TYPE=Release",
                "-DDIRUDO_BUILD_TESTS=OFF", "-DDIRUDO_BUILD_BENCH=OFF",
                f"-DPython3_EXECUTABLE={sys.executable}",
            ]
        )
        subprocess.check_call(["cmake", "--build", str(build_dir), "--target", "dirudo_python"])
        built = next((build_dir / "python").glob("dirudo*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)
        # Type stubs: next to the module, and as a stub-only package that type
        # checkers find in site-packages.
        stub = ROOT / "python" / "dirudo.pyi"
        shutil.copyfile(stub, target.parent / "dirudo.pyi")
        stubs_package = Path(self.build_lib) / "dirudo-stubs"
        stubs_package.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(stub, stubs_package / "__init__.pyi")


setup(
    name="dirudo",
    version=VERSION,
    description="Meeting listener: detects online meetings, reports them as events, records them",
    ext_modules=[CMakeExtension("dirudo")],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    zip_safe=False,
)
