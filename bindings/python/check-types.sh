#!/usr/bin/env bash
# mypy --strict on the package and on every ```python example of the project's docs/ pages and
# of this folder's README, each example a module of its own.
# usage: check-types.sh WORK-DIR      PYTHON3 the interpreter (default /usr/bin/python3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$1
python=${PYTHON3:-/usr/bin/python3}
rm -rf "$work" && mkdir -p "$work/examples"
"$python" - "$work/examples" "$root"/docs/*.md "$here/README.md" <<'PY'
import os
import re
import sys

out, count = sys.argv[1], 0
for n, path in enumerate(sys.argv[2:]):
    with open(path, encoding="utf-8") as f:
        blocks = re.findall(r"^```python\n(.*?)^```", f.read(), re.S | re.M)
    for i, block in enumerate(blocks, 1):
        with open(os.path.join(out, "page%d_example%d.py" % (n, i)), "w", encoding="utf-8") as f:
            f.write(block)
    count += len(blocks)
    print("%s: %d examples" % (os.path.relpath(path), len(blocks)))
if count == 0:
    sys.exit("check-types: no Python examples found")
PY
cd "$here"
"$python" -m mypy --strict --cache-dir "$work/mypy-cache" norvex "$work"/examples/*.py
