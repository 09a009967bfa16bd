#!/usr/bin/env bash
# What a newcomer on a fresh Debian 12 gets from the README: in a clean copy of
# the source, a venv that sees Debian's packages (for `wheel`, which a plain
# venv lacks offline) and pip building the module there with no index.
# Debian's own python3 refuses `pip install` outside a venv.
# Usage: pip_venv_test.sh SOURCE_DIR VERSION
set -euo pipefail
src=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command='python3 -m venv --system-site-packages .venv && .venv/bin/pip install --no-build-isolation .'
grep -qF "$command" "$src/README.md" || {
  echo "README.md no longer shows: $command" >&2
  exit 1
}

# What a clone holds (plus files not committed yet), without the builds, venvs
# and caches of the working tree.
mkdir "$work/src"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$src" ls-files -z --cached --others --exclude-standard |
    tar -C "$src" --null -T - --ignore-failed-read -cf - | tar -C "$work/src" -xf -
else
  cp -r "$src/." "$work/src"
  rm -rf "$work/src"/build* "$work/src/.venv"
fi

# Debian's interpreter (not another python3 earlier on PATH), offline, and
# nothing from the user's own pip configuration or site-packages.
(
  cd "$work/src"
  export PIP_NO_INDEX=1 PIP_CONFIG_FILE=/dev/null PYTHONNOUSERSITE=1 \
    PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_QUIET=1
  sh -c "/usr/bin/${command}"
)
(cd "$work" && PYTHONNOUSERSITE=1 DIRUDO_VERSION="$version" "$work/src/.venv/bin/python" -c 'import dirudo, os, pathlib, sys
assert dirudo.__version__ == os.environ["DIRUDO_VERSION"], dirudo.__version__
assert sys.prefix != sys.base_prefix and dirudo.__file__.startswith(sys.prefix), dirudo.__file__
site = pathlib.Path(dirudo.__file__).parent
assert (site / "dirudo.pyi").exists() and (site / "dirudo-stubs" / "__init__.pyi").exists()
print("pip install in a venv: module and stubs installed")')
