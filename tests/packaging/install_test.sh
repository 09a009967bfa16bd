#!/usr/bin/env bash
# What a C developer and a Python developer get: `cmake --install` puts the
# header, library and pkg-config file where a C build finds them, and
# dirudo-listen in bin/;
# `pip install --no-build-isolation .` installs the module offline.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -f "$work/prefix/include/dirudo.h"
pcdir=$(dirname "$(find "$work/prefix" -name dirudo.pc)")
cat >"$work/host.c" <<'C'
#include <dirudo.h>
#include <stdio.h>
#include <string.h>
int main(void) {
  dirudo_listener *l = dirudo_new();
  dirudo_free(l);
  return strcmp(dirudo_version(), "0.2.1") != 0;
}
C
cc "$work/host.c" -o "$work/host" $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs dirudo)
LD_LIBRARY_PATH="$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir dirudo)" "$work/host"
test "$("$work/prefix/bin/dirudo-listen" --version)" = "dirudo-listen 0.2.1"
echo "cmake --install: header, library, pkg-config file and dirudo-listen work"

/usr/bin/python3 -m venv --system-site-packages "$work/venv"
cp -r "$src" "$work/src"
rm -rf "$work/src"/build*
(cd "$work" && "$work/venv/bin/pip" install -q --no-build-isolation --no-index "$work/src")
(cd "$work" && "$work/venv/bin/python" -c 'import dirudo, pathlib, sys
assert dirudo.__version__ == "0.2.1"
site = pathlib.Path(dirudo.__file__).parent
assert (site / "dirudo.pyi").exists() and (site / "dirudo-stubs" / "__init__.pyi").exists()
print("pip install: module and stubs installed")')
