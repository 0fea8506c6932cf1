#!/usr/bin/env python3
"""Holds every place that names an error code to the one catalogue, core/ErrorCatalogue.cpp.

  error_codes.py [ROOT]    names every difference and exits with 1

Checked: each NORVEX_ERR_* (and NORVEX_OK) of include/norvex.h is a row of the API result table
with the text its comment quotes (NORVEX_ERR_OTHER: the catalogue's result of what it does not list); each code core/Error.h names with a quoted text is a row of the
driver or fiscal table with that text; every result the catalogue maps an error to, and every
result host/ErrorKinds.def gives a kind, is a row of the API result table."""
import os
import re
import sys


def block(text, name):
    """The rows of the catalogue array `name`."""
    start = text.index(name + "[] = {")
    return text[start:text.index("};", start)]


def number(token):
    return int(token, 0)


def check(root):
    with open(os.path.join(root, "core", "ErrorCatalogue.cpp"), encoding="utf-8") as f:
        catalogue = f.read()
    with open(os.path.join(root, "core", "Error.h"), encoding="utf-8") as f:
        error_h = f.read()
    names = {m.group(1): number(m.group(2))
             for m in re.finditer(r"\b(kError\w+)\s*=\s*(-?\d+)", error_h)}
    results = {number(m.group(1)): m.group(2)
               for m in re.finditer(r'\{\s*(0x[0-9A-Fa-f]+|\d+)\s*,\s*L"((?:[^"\\]|\\.)*)"\s*\}',
                                    block(catalogue, "kApiResultTable"))}
    texts = {}
    for table in ("kDriverTable", "kFptrTable"):
        for m in re.finditer(r'\{\s*(-?\d+)\s*,\s*(?:-?\d+\s*,\s*|kNoByte\s*,\s*)?L"((?:[^"\\]|\\.)*)"\s*\}',
                             block(catalogue, table)):
            texts[int(m.group(1))] = m.group(2)
    problems = []
    # The result of every error the table does not list.
    with open(os.path.join(root, "core", "ErrorCatalogue.h"), encoding="utf-8") as f:
        unlisted = int(re.search(r"kResultUnlisted\s*=\s*(\d+)", f.read()).group(1))
    results.setdefault(unlisted, None)

    with open(os.path.join(root, "include", "norvex.h"), encoding="utf-8") as f:
        for m in re.finditer(r"^#define\s+(NORVEX_(?:OK|ERR_\w+))\s+(\d+)\s*/\*\s*(?:0x[0-9A-Fa-f]+\s*)?(?:\"([^\"]*)\")?",
                             f.read(), flags=re.M):
            name, value, text = m.group(1), int(m.group(2)), m.group(3)
            if value not in results:
                problems.append("norvex.h: %s (%d) is no row of the API result table" % (name, value))
            elif text is not None and results[value] is not None and results[value] != text:
                problems.append("norvex.h: %s says \"%s\", the table \"%s\"" % (name, text, results[value]))

    for m in re.finditer(r"\b(kError\w+)\s*=\s*(-?\d+)\s*;\s*//\s*\"([^\"]*)\"", error_h):
        name, code, text = m.group(1), int(m.group(2)), m.group(3)
        if texts.get(code) != text:
            problems.append("Error.h: %s (%d) says \"%s\", the catalogue %s" %
                            (name, code, text, '"%s"' % texts[code] if code in texts else "has no such row"))

    for m in re.finditer(r"\{\s*(-?\d+|k\w+)\s*,\s*(\d+)\s*\}", block(catalogue, "kApiResultCodes")):
        error = names.get(m.group(1), None) if m.group(1).startswith("k") else int(m.group(1))
        if error is None:
            problems.append("ErrorCatalogue.cpp: %s is named nowhere in Error.h" % m.group(1))
        if int(m.group(2)) not in results:
            problems.append("ErrorCatalogue.cpp: error %s maps to %s, no row of the API result table" %
                            (m.group(1), m.group(2)))

    with open(os.path.join(root, "host", "ErrorKinds.def"), encoding="utf-8") as f:
        for m in re.finditer(r"^NORVEX_ERROR_RESULT\(\s*(\w+)\s*,\s*(\d+)\s*\)", f.read(), flags=re.M):
            if int(m.group(2)) not in results:
                problems.append("ErrorKinds.def: %s's result %s is no row of the API result table" %
                                (m.group(1), m.group(2)))
    return problems


def main(argv):
    root = os.path.abspath(argv[0] if argv else os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    problems = check(root)
    for p in problems:
        print("error_codes: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
