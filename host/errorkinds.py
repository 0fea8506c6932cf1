#!/usr/bin/env python3
"""The one reader of host/ErrorKinds.def, for the service's build and the bindings alike.

The table names register errors by their catalogue code; the reader takes each one's text and
register byte from the catalogue's rows (core/ErrorCatalogue.cpp), so that no text is written
twice, and checks the table: every kind named once, every row's kind and base known, every
catalogue code present, no text claimed by two kinds.

Python API:
  load(root=None) -> Table
As a program (CMake):
  errorkinds.py cpp FILE    a C++ header of the resolved table (rewritten only when it changes)
Errors are printed as "errorkinds: ..." and exit with 1.
"""
import collections
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TABLE = os.path.join("host", "ErrorKinds.def")
CATALOGUE = os.path.join("core", "ErrorCatalogue.cpp")

Kind = collections.namedtuple("Kind", "code cls base http retryable message")
Result = collections.namedtuple("Result", "kind result")
Register = collections.namedtuple("Register", "kind error byte text")
# catalogue: code -> (register byte or None, text), every row of the catalogue.
Table = collections.namedtuple("Table", "kinds results registers catalogue")

NONE = "NONE"
ROOT_CLASS = "Error"
FALLBACK = "register_refused"   # what a result or a text no row names is


class TableError(Exception):
    pass


def _strip_comments(text):
    return re.sub(r"/\*.*?\*/", "", text, flags=re.S)


def _catalogue(root):
    """Catalogue code -> (register byte or None, text), from the driver and fiscal tables."""
    path = os.path.join(root, CATALOGUE)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    rows = {}
    for m in re.finditer(r'\{\s*(-?\d+)\s*,\s*(-?\d+|kNoByte)\s*,\s*L"((?:[^"\\]|\\.)*)"\s*\}', text):
        byte = None if m.group(2) == "kNoByte" else int(m.group(2))
        rows[int(m.group(1))] = (byte, m.group(3))
    for m in re.finditer(r'\{\s*(-?\d+)\s*,\s*L"((?:[^"\\]|\\.)*)"\s*\}', text):
        code = int(m.group(1))
        if -199 <= code <= 0:   # the driver table's range: its rows have no register byte
            rows.setdefault(code, (None, m.group(2)))
    if not rows:
        raise TableError("%s: no catalogue rows found" % CATALOGUE)
    return rows


def load(root=None):
    root = root or ROOT
    path = os.path.join(root, TABLE)
    with open(path, encoding="utf-8") as f:
        body = _strip_comments(f.read())
    kinds, results, registers = [], [], []
    for m in re.finditer(r"NORVEX_ERROR_(KIND|RESULT|REGISTER)\((.*)\)\s*$", body, flags=re.M):
        what, args = m.group(1), m.group(2)
        if what == "KIND":
            a = re.match(r'\s*(\w+)\s*,\s*(\w+)\s*,\s*(\w+)\s*,\s*(\d+)\s*,\s*([01])\s*,\s*"([^"]*)"\s*$', args)
            if not a:
                raise TableError("%s: cannot read the row %s" % (TABLE, m.group(0)))
            kinds.append(Kind(a.group(1), a.group(2), a.group(3), int(a.group(4)), a.group(5) == "1", a.group(6)))
        else:
            a = re.match(r"\s*(\w+)\s*,\s*(-?\d+)\s*$", args)
            if not a:
                raise TableError("%s: cannot read the row %s" % (TABLE, m.group(0)))
            (results if what == "RESULT" else registers).append((a.group(1), int(a.group(2))))
    return _check(kinds, results, registers, _catalogue(root))


def _check(kinds, results, registers, catalogue):
    by_code = {}
    for k in kinds:
        if k.code in by_code:
            raise TableError("%s: the kind %s stands twice" % (TABLE, k.code))
        by_code[k.code] = k
    classes = {k.cls for k in kinds if k.cls != NONE}
    for k in kinds:
        if k.cls == NONE and k.base != NONE:
            raise TableError("%s: %s has no class but a base" % (TABLE, k.code))
        if k.cls != NONE and k.base != ROOT_CLASS and k.base not in classes:
            raise TableError("%s: %s derives from the unknown class %s" % (TABLE, k.code, k.base))
    if FALLBACK not in by_code:
        raise TableError("%s: the fallback kind %s is missing" % (TABLE, FALLBACK))
    out_results, seen_results = [], {}
    for kind, result in results:
        if kind not in by_code:
            raise TableError("%s: result %d names the unknown kind %s" % (TABLE, result, kind))
        if result in seen_results:
            raise TableError("%s: result %d stands twice" % (TABLE, result))
        seen_results[result] = kind
        out_results.append(Result(kind, result))
    out_registers, seen_texts = [], {}
    for kind, error in registers:
        if kind not in by_code:
            raise TableError("%s: error %d names the unknown kind %s" % (TABLE, error, kind))
        if error not in catalogue:
            raise TableError("%s: error %d is not in the catalogue" % (TABLE, error))
        byte, text = catalogue[error]
        if text in seen_texts:
            raise TableError("%s: the text of %d is claimed twice" % (TABLE, error))
        seen_texts[text] = kind
        out_registers.append(Register(kind, error, byte, text))
    return Table(kinds, out_results, out_registers, catalogue)


def _c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def cpp(table):
    """The C++ header: the resolved table and every register error's text and number."""
    lines = [
        "// Made by host/errorkinds.py from host/ErrorKinds.def and core/ErrorCatalogue.cpp: do not edit.",
        "#pragma once",
        "#include <cstdint>",
        "",
        "namespace Orn::Host { namespace ErrorKinds {",
        "",
        "struct Kind {",
        "    const char* code;        // the stable code",
        "    const char* cls;         // the bindings' class, \"\" for the service's own",
        "    int http;                // the service's HTTP status, 0 for none",
        "    bool retryable;",
        "    const char* message;",
        "};",
        "struct Result {",
        "    int32_t result;          // a library result code",
        "    const char* kind;",
        "};",
        "struct Register {",
        "    int32_t error;           // the catalogue's code",
        "    int registerByte;        // the register's error byte, -1 for none",
        "    const char* text;        // UTF-8, as GetErrorMessage gives it (in code page 1251)",
        "    const char* kind;",
        "};",
        "struct RegisterText {",
        "    int32_t error;           // the catalogue's code",
        "    int registerByte;        // the register's error byte",
        "    const char* text;        // UTF-8, as GetErrorMessage gives it (in code page 1251)",
        "};",
        "",
        "constexpr const char* kFallback = %s;" % _c_string(FALLBACK),
        "",
        "constexpr Kind kKinds[] = {",
    ]
    for k in table.kinds:
        lines.append("    {%s, %s, %d, %s, %s}," % (_c_string(k.code), _c_string("" if k.cls == NONE else k.cls),
                                                    k.http, "true" if k.retryable else "false", _c_string(k.message)))
    lines += ["};", "", "constexpr Result kResults[] = {"]
    for r in table.results:
        lines.append("    {%d, %s}," % (r.result, _c_string(r.kind)))
    lines += ["};", "", "constexpr Register kRegisters[] = {"]
    for r in table.registers:
        lines.append("    {%d, %d, %s, %s}," % (r.error, -1 if r.byte is None else r.byte, _c_string(r.text),
                                                _c_string(r.kind)))
    lines += ["};", "", "// Every catalogue error the register reports with an error byte of its own.",
              "constexpr RegisterText kRegisterTexts[] = {"]
    for code in sorted(table.catalogue, reverse=True):
        byte, text = table.catalogue[code]
        if byte is not None:
            lines.append("    {%d, %d, %s}," % (code, byte, _c_string(text)))
    lines += ["    {0, -1, nullptr},", "};", "", "}} // namespace Orn::Host::ErrorKinds", ""]
    return "\n".join(lines)


def _write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    if len(argv) != 3 or argv[1] != "cpp":
        print("usage: errorkinds.py cpp FILE", file=sys.stderr)
        return 1
    try:
        _write_if_changed(argv[2], cpp(load()))
    except (TableError, OSError) as e:
        print("errorkinds: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
