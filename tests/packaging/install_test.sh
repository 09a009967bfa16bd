#!/usr/bin/env bash
# What a C developer gets: `cmake --install` puts the header, library and
# pkg-config file where a C build finds them, and dirudo-listen in bin/.
# (pip_venv_test.sh checks what a Python developer gets.)
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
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
  return strcmp(dirudo_version(), VERSION) != 0;
}
C
cc "$work/host.c" -o "$work/host" -DVERSION="\"$version\"" \
  $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs dirudo)
LD_LIBRARY_PATH="$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir dirudo)" "$work/host"
test "$("$work/prefix/bin/dirudo-listen" --version)" = "dirudo-listen $version"
echo "cmake --install: header, library, pkg-config file and dirudo-listen work"
