#!/usr/bin/env bash
# Builds the package's wheel without a network, with the system's setuptools and wheel, from a
# copy of the sources (setuptools writes build/ and norvex.egg-info beside them) with the
# project's LICENSE, which the wheel carries.
# usage: build-wheel.sh OUT-DIR      PYTHON3 the interpreter (default /usr/bin/python3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
python=${PYTHON3:-/usr/bin/python3}
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT
cp -r "$here/pyproject.toml" "$here/README.md" "$here/norvex" "$here/../../LICENSE" "$src/"
find "$src" -name __pycache__ -prune -exec rm -rf {} +
mkdir -p "$out"
"$python" -m pip wheel --quiet --no-index --no-build-isolation --no-deps --no-cache-dir -w "$out" "$src"
