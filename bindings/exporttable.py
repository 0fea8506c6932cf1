#!/usr/bin/env python3
"""The one reader of the library's export table, for the build and the bindings alike.

Sources, relative to the source tree:
  api/ExportList.h   one row per export: result, name, argument count, kind, command code and
                     argument types, in ASCII order of the names (row n is ordinal n)
  api/DataResults.h  the exports whose int32 result is data rather than a result code
  include/norvex.h   each export's declaration (parameter names), the comments above and
                     beside it, its section, and the #define constants with their comments

Python API:
  read_rows(path)        -> [Row]       ExportList.h only, checked (what the build needs)
  load(root, count=None) -> Table       all three files, cross-checked
As a program (CMake, scripts/check-exports.sh):
  exporttable.py [--list PATH] [--count N] names            one name per line
  exporttable.py [--list PATH] [--count N] map FILE         the Linux version script
  exporttable.py [--list PATH] [--count N] def FILE [--stdcall]
                                                            the Windows .def; --stdcall adds the
                                                            32-bit Name@bytes decoration
  exporttable.py params FILE                                a C++ table of each export's
                                                            parameter names (the norvex command)
FILE is rewritten only when its text changes, so an unchanged table forces no relink.
Errors are printed as "exporttable: ..." and exit with 1.
"""
import collections
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
EXPORT_LIST = os.path.join(ROOT, "api", "ExportList.h")
DATA_RESULTS = os.path.join(ROOT, "api", "DataResults.h")
HEADER = os.path.join(ROOT, "include", "norvex.h")
PROJECT = os.path.join(ROOT, "CMakeLists.txt")

Row = collections.namedtuple("Row", "result name argc kind code types")
Param = collections.namedtuple("Param", "name type")
# alias_of: the constant whose value a define names instead of a number (an earlier name kept).
Constant = collections.namedtuple("Constant", "name value note group_comment alias_of", defaults=(None,))


class Export(collections.namedtuple("Export", "name result params kind code data_result "
                                              "comment note section section_text declaration")):
    """One export: the table's row joined with the header's declaration and comments.

    params: [Param] with the header's names (an unnamed one is unusedN, N from 1);
    comment: the comment above the declaration or above its group (declarations not parted
    by a blank line or another comment); note: the comment on the declaration's own line;
    section/section_text: the "---- title ----" comment it stands under and its text;
    declaration: the C prototype on one line."""

    @property
    def doc(self):
        """The paragraphs of its documentation: comment, note, section."""
        out = [p for p in (self.comment, self.note) if p]
        if self.section:
            out.append("%s: %s" % (self.section, self.section_text) if self.section_text else self.section + ".")
        return out


Table = collections.namedtuple("Table", "exports constants version")


class TableError(Exception):
    pass


def _read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


# ---- api/ExportList.h ------------------------------------------------------------------------

_ROW = re.compile(r"^NORVEX_EXPORT\(\s*([^,]+?)\s*,\s*([A-Za-z_]\w*)\s*,\s*(\d+)\s*,\s*(\w+)\s*,\s*(\w+)\s*,"
                  r"\s*\((.*)\)\s*\)\s*$")


def _ctype(text):
    """A C type with one spelling: "const char *" -> "const char*"."""
    return re.sub(r"\s*\*", "*", " ".join(text.split()))


def read_rows(path=EXPORT_LIST, count=None):
    """The rows of ExportList.h; every row well formed, names unique and in ASCII order, and
    `count` rows when given."""
    rows = []
    for number, line in enumerate(_read(path).splitlines(), 1):
        if not line.startswith("NORVEX_EXPORT("):
            continue
        m = _ROW.match(line.strip())
        if not m:
            raise TableError("%s:%d: cannot read the row: %s" % (path, number, line))
        result, name, argc, kind, code, params = m.groups()
        types = [] if params.strip() == "void" else [_ctype(p) for p in params.split(",")]
        if len(types) != int(argc):
            raise TableError("%s:%d: %s: %d argument types, count column %s" % (path, number, name, len(types), argc))
        rows.append(Row(_ctype(result), name, int(argc), kind, code, types))
    names = [r.name for r in rows]
    if count is not None and len(rows) != count:
        raise TableError("%s: %d exports, expected %d" % (path, len(rows), count))
    if names != sorted(set(names)):
        raise TableError("%s: names must be unique and in ASCII order" % path)
    return rows


def read_data_results(path, rows):
    names = re.findall(r"^NORVEX_DATA_RESULT\((\w+)\)\s*$", _read(path), re.M)
    unknown = sorted(set(names) - {r.name for r in rows})
    if unknown:
        raise TableError("%s names no export: %s" % (path, ", ".join(unknown)))
    return set(names)


# ---- include/norvex.h ------------------------------------------------------------------------

_TOKEN = re.compile(r"""
    (?P<comment>/\*.*?\*/|//[^\n]*)
  | (?P<define>^[ \t]*\#[ \t]*define[ \t]+(?P<dname>\w+)(?P<dvalue>(?:[^\n/]|/(?![*/]))*))
  | (?P<pp>^[ \t]*\#(?:[^\n/]|/(?![*/]))*)
  | (?P<decl>\b[A-Za-z_][\w \t*]*?\bNORVEX_API\s+(?P<fname>\w+)\s*\((?P<fparams>[^)]*)\)\s*;)
  | (?P<blank>\n[ \t]*(?=\n))
  | (?P<space>[ \t]+|\n)
  | (?P<other>.)
""", re.S | re.M | re.X)


def _comment_text(raw, join=" "):
    """The words of a comment without its markers and leading stars, line by line."""
    body = raw[2:-2] if raw.startswith("/*") else raw[2:]
    lines = []
    for line in body.splitlines():
        line = line.strip()
        if line.startswith("*"):
            line = line[1:].strip()
        lines.append(line)
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return join.join(lines)


def _declared_params(name, text):
    text = " ".join(text.split())
    if text in ("", "void"):
        return []
    params = []
    for i, p in enumerate(text.split(","), 1):
        m = re.match(r"^\s*((?:const\s+)?\w+(?:\s*\*)*)\s*(\w+)?\s*$", p)
        if not m:
            raise TableError("norvex.h: %s: cannot read the parameter %r" % (name, p))
        ctype, pname = _ctype(m.group(1)), m.group(2)
        params.append(Param(pname or "unused%d" % i, ctype))
    return params


def read_header(path=HEADER):
    """{name: (result, [Param], comment, note, section, section_text, declaration)} and
    [Constant] from norvex.h."""
    text = _read(path).replace("\r\n", "\n")
    decls, constants = {}, []
    section, section_text = "", ""
    group = None            # the comment that the next declarations or defines stand under
    last = None             # (kind, key, line) of the declaration or define just read
    notes = {}
    for m in _TOKEN.finditer(text):
        kind = m.lastgroup
        line = text.count("\n", 0, m.start()) + 1
        if kind == "comment":
            raw = m.group("comment")
            if last and last[2] == line:
                notes.setdefault(last[:2], []).append(_comment_text(raw))
                continue
            words = _comment_text(raw, "\n")
            if words.startswith("----"):
                head, _, rest = words.partition("\n")
                section, section_text = head.strip("- "), " ".join(rest.split("\n")).strip()
                group = None
            else:
                group = words
            last = None
        elif kind == "decl":
            name = m.group("fname")
            result = _ctype(m.group("decl")[:m.group("decl").index("NORVEX_API")])
            if name in decls:
                raise TableError("%s declares %s twice" % (path, name))
            params = _declared_params(name, m.group("fparams"))
            decls[name] = [result, params, group, None, section, section_text,
                           "%s %s(%s)" % (result, name, ", ".join("%s %s" % p[::-1] for p in params) or "void")]
            last = ("decl", name, text.count("\n", 0, m.end()) + 1)
        elif kind == "define":
            value = m.group("dvalue").strip()
            target = next((c for c in constants if c[0] == value), None)
            if re.fullmatch(r"-?(0[xX][0-9A-Fa-f]+|\d+)", value):
                constants.append([m.group("dname"), int(value, 0), None, group, None])
                last = ("define", m.group("dname"), line)
            elif target:
                constants.append([m.group("dname"), target[1], None, group, value])
                last = ("define", m.group("dname"), line)
            else:
                last = None
        elif kind in ("pp", "blank"):
            group, last = None, None
    for (what, key), parts in notes.items():
        note = " ".join(parts)
        if what == "decl":
            decls[key][3] = note
        else:
            next(c for c in constants if c[0] == key)[2] = note
    return {k: tuple(v) for k, v in decls.items()}, [Constant(*c) for c in constants]


def project_version(path=PROJECT):
    m = re.search(r"^project\(\s*\w+\s+VERSION\s+([\d.]+)", _read(path), re.M)
    if not m:
        raise TableError("%s: no project(... VERSION ...)" % path)
    return m.group(1)


def _check_named_params(export):
    """A comment names parameters in backquotes; one over a group of declarations may name
    only what every member takes, or the documentation of some would be untrue."""
    named = set(re.findall(r"`(\w+)`", export.comment + " " + export.note)) - {p.name for p in export.params}
    if named:
        raise TableError("norvex.h: the comment over %s names %s, which it does not take"
                         % (export.name, ", ".join("`%s`" % n for n in sorted(named))))


def load(root=ROOT, count=None):
    """The whole table: every row of ExportList.h with its declaration in norvex.h (the same
    result and argument types), the header's numeric constants and the project's version."""
    rows = read_rows(os.path.join(root, "api", "ExportList.h"), count)
    data = read_data_results(os.path.join(root, "api", "DataResults.h"), rows)
    decls, constants = read_header(os.path.join(root, "include", "norvex.h"))
    extra = sorted(set(decls) - {r.name for r in rows})
    if extra:
        raise TableError("norvex.h declares functions that are no exports: %s" % ", ".join(extra))
    exports = []
    for r in rows:
        if r.name not in decls:
            raise TableError("norvex.h does not declare %s" % r.name)
        result, params, comment, note, section, section_text, declaration = decls[r.name]
        if (result, [p.type for p in params]) != (r.result, r.types):
            raise TableError("%s: norvex.h declares %s, the table has %s(%s)"
                             % (r.name, declaration, r.result, ", ".join(r.types)))
        exports.append(Export(r.name, r.result, params, r.kind, r.code, r.name in data,
                              comment or "", note or "", section, section_text, declaration))
        _check_named_params(exports[-1])
    return Table(exports, constants, project_version(os.path.join(root, "CMakeLists.txt")))


# ---- the linker's lists ----------------------------------------------------------------------

def version_script(rows):
    return "{\n  global:\n%s  local: *;\n};\n" % "".join("    %s;\n" % r.name for r in rows)


def def_file(rows, stdcall):
    # 32-bit stdcall symbols carry @<argument bytes>, 4 per argument; --kill-at strips it from
    # the exported name, and the link fails if a definition takes another number of arguments.
    lines = ["    %s%s @%d\n" % (r.name, "@%d" % (4 * r.argc) if stdcall else "", n) for n, r in enumerate(rows, 1)]
    return "LIBRARY Norvex.dll\nEXPORTS\n" + "".join(lines)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8", newline="") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def params_table(exports):
    # One row an export: NORVEX_PARAMS(name, "first second ...") in the table's order.
    head = ("// Written by bindings/exporttable.py from include/norvex.h: each export's parameter\n"
            "// names, in the order of api/ExportList.h. No include guard: define NORVEX_PARAMS first.\n")
    return head + "".join('NORVEX_PARAMS(%s, "%s")\n' % (e.name, " ".join(p.name for p in e.params))
                          for e in exports)


def main(argv):
    args = list(argv)
    path, count = os.environ.get("NORVEX_EXPORT_LIST") or EXPORT_LIST, None
    stdcall = "--stdcall" in args
    args = [a for a in args if a != "--stdcall"]
    while args and args[0] in ("--list", "--count") and len(args) > 1:
        if args[0] == "--list":
            path = args[1]
        else:
            count = int(args[1])
        args = args[2:]
    usage = ("usage: exporttable.py [--list PATH] [--count N] names | map FILE | def FILE [--stdcall] | "
             "params FILE")
    if not args or (args[0], len(args)) not in (("names", 1), ("map", 2), ("def", 2), ("params", 2)):
        print(usage, file=sys.stderr)
        return 2
    if args[0] == "params":
        try:
            write_if_changed(args[1], params_table(load(count=count).exports))
        except (TableError, OSError) as e:
            print("exporttable: %s" % e, file=sys.stderr)
            return 1
        return 0
    try:
        rows = read_rows(path, count)
    except (TableError, OSError) as e:
        print("exporttable: %s" % e, file=sys.stderr)
        return 1
    if args[0] == "names":
        sys.stdout.write("".join(r.name + "\n" for r in rows))
    elif args[0] == "map":
        write_if_changed(args[1], version_script(rows))
    else:
        write_if_changed(args[1], def_file(rows, stdcall))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
