#!/usr/bin/env bash
# Installs bindings/python with pip into a fresh virtual environment, without the network,
# and runs the binding's tests against the installed package (NORVEX_TEST_INSTALLED).
# usage: test-package.sh WORK-DIR      NORVEX_LIBRARY and NORVEX_EMU in the environment;
# PYTHON3 the interpreter (default /usr/bin/python3, which has setuptools, wheel and pytest).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1
python=${PYTHON3:-/usr/bin/python3}
rm -rf "$work" && mkdir -p "$work/src"
# Built from a copy: setuptools writes build/ and norvex.egg-info beside the sources.
cp -r "$here/pyproject.toml" "$here/README.md" "$here/norvex" "$work/src/"
# The system's site packages give setuptools and wheel to the build and pytest to the tests.
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation --no-cache-dir "$work/src"
cd "$work"
NORVEX_TEST_INSTALLED=1 PYTHONDONTWRITEBYTECODE=1 \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$here/tests"
