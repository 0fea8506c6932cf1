#!/usr/bin/env python3
"""The layers under the adapter (the driver, the link, and core and graphic that serve every
layer) include nothing from above them: not the public header norvex.h, not api/ or adapter/.
What the API numbers means to the driver is the adapter's to map. Run by CTest (layers)."""
import pathlib
import re
import sys

BELOW_THE_ADAPTER = ["fptr", "transport", "core", "graphic"]
ABOVE = ("api/", "adapter/", "include/")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def offences(root):
    for layer in BELOW_THE_ADAPTER:
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in (".h", ".hpp", ".cpp", ".c", ".def", ".inc"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                name = m.group(1)
                if pathlib.PurePosixPath(name).name == "norvex.h" or name.startswith(ABOVE):
                    yield f"{path.relative_to(root)}:{number}: includes {name}"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    found = list(offences(root))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
