#!/usr/bin/env bash
# Builds the package's wheel without the network (build-wheel.sh), checks what it carries (the
# type information, the licence and the metadata), installs it into a fresh virtual environment
# and runs the binding's tests against the installed package (NORVEX_TEST_INSTALLED).
# usage: test-package.sh WORK-DIR      NORVEX_LIBRARY and NORVEX_EMU in the environment;
# PYTHON3 the interpreter (default /usr/bin/python3, which has setuptools, wheel and pytest).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1
python=${PYTHON3:-/usr/bin/python3}
rm -rf "$work" && mkdir -p "$work"
PYTHON3=$python bash "$here/build-wheel.sh" "$work/dist"
wheel=$(echo "$work"/dist/norvex-*-py3-none-any.whl)
"$python" - "$wheel" <<'PY'
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as wheel:
    names = wheel.namelist()
    metadata = wheel.read(next(n for n in names if n.endswith(".dist-info/METADATA"))).decode()
wanted = ["norvex/py.typed", "norvex/_errors.py", ".dist-info/LICENSE"]
missing = [w for w in wanted if not any(n.endswith(w) for n in names)]
missing += [m for m in ("License: LGPL-2.1-or-later", "Classifier: Typing :: Typed",
                        "Classifier: License :: OSI Approved :: GNU Lesser General Public License")
            if m not in metadata]
if missing:
    sys.exit("the wheel lacks: %s" % ", ".join(missing))
PY
# The system's site packages give pytest to the tests.
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --no-cache-dir "$wheel"
cd "$work"
NORVEX_TEST_INSTALLED=1 PYTHONDONTWRITEBYTECODE=1 \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$here/tests"
