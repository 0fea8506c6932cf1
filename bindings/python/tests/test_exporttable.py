"""bindings/exporttable.py, the one reader of the export table, on small trees of its own."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.dont_write_bytecode = True
import exporttable  # noqa: E402

ROWS = """// comment lines are no rows
NORVEX_EXPORT(int32_t,  Alpha,   2, IMPL,         0x00, (const char*, int32_t))
NORVEX_EXPORT(char*,    Beta,    1, IMPL,         0x00, (char*))
NORVEX_EXPORT(int32_t,  Gamma,   2, STUB_GUARDED, 0x00, (int32_t, int32_t))
NORVEX_EXPORT(int32_t,  Gamma2,  0, STUB_GUARDED, 0x00, (void))
"""

HEADER = """/* File comment. */
#define NORVEX_API
/* Result codes. */
#define NORVEX_OK          0     /* "fine" */
#define NORVEX_ERR_BAD     0x10  /* "bad": a note that goes on
                                    to a second line */
#define NORVEX_ERR_WORSE   NORVEX_ERR_BAD  /* its earlier name */
#define NORVEX_NOT_A_NUMBER   (1 << 2)

/* ---- First section ------------------------------
 * What the section is about. */

/* Alpha's own comment,
 * on two lines. */
int32_t NORVEX_API Alpha(const char *name,
                         int32_t count);
char* NORVEX_API Beta(char* buffer);  /* a note */

/* ---- Second section ---- */
/* Stands above both. */
int32_t NORVEX_API Gamma(int32_t, int32_t);  /* field 0: 01 */
int32_t NORVEX_API Gamma2(void);
"""


def tree(tmp_path, rows=ROWS, header=HEADER, data="NORVEX_DATA_RESULT(Gamma)\n"):
    for path, text in [("api/ExportList.h", rows), ("api/DataResults.h", data), ("include/norvex.h", header),
                       ("CMakeLists.txt", "project(norvex VERSION 9.8.7.6 LANGUAGES C)\n")]:
        (tmp_path / path).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / path).write_text(text, encoding="utf-8")
    return str(tmp_path)


def test_declarations_comments_and_constants(tmp_path):
    table = exporttable.load(tree(tmp_path), count=4)
    e = {x.name: x for x in table.exports}
    assert table.version == "9.8.7.6"
    assert e["Alpha"].params == [("name", "const char*"), ("count", "int32_t")]
    assert e["Alpha"].doc == ["Alpha's own comment,\non two lines.", "First section: What the section is about."]
    assert e["Alpha"].declaration == "int32_t Alpha(const char* name, int32_t count)"
    # Beta has no comment of its own: with no blank line between, it stands under Alpha's.
    assert e["Beta"].doc[0] == "Alpha's own comment,\non two lines."
    assert e["Beta"].note == "a note"
    assert [p.name for p in e["Gamma"].params] == ["unused1", "unused2"]
    assert e["Gamma"].doc == ["Stands above both.", "field 0: 01", "Second section."]
    assert e["Gamma2"].doc == ["Stands above both.", "Second section."]
    assert [x.data_result for x in table.exports] == [False, False, True, False]
    assert [(c.name, c.value, c.note, c.group_comment, c.alias_of) for c in table.constants] == [
        ("NORVEX_OK", 0, '"fine"', "Result codes.", None),
        ("NORVEX_ERR_BAD", 16, '"bad": a note that goes on to a second line', "Result codes.", None),
        ("NORVEX_ERR_WORSE", 16, "its earlier name", "Result codes.", "NORVEX_ERR_BAD")]


def test_a_blank_line_ends_a_comments_group(tmp_path):
    header = HEADER.replace("int32_t NORVEX_API Gamma2", "\nint32_t NORVEX_API Gamma2")
    gamma2 = next(x for x in exporttable.load(tree(tmp_path, header=header)).exports if x.name == "Gamma2")
    assert gamma2.doc == ["Second section."]


BROKEN = [
    ("unsorted", dict(rows=ROWS.replace("Gamma2", "Aardvark")), "ASCII order"),
    ("duplicate", dict(rows=ROWS.replace("Gamma2", "Gamma")), "unique"),
    ("count column", dict(rows=ROWS.replace("Beta,    1", "Beta,    2")), "count column 2"),
    ("unreadable row", dict(rows=ROWS + "NORVEX_EXPORT(int32_t Delta)\n"), "cannot read the row"),
    ("type differs", dict(header=HEADER.replace("int32_t count", "uint8_t count")), "norvex.h declares"),
    ("undeclared", dict(header=HEADER.replace("int32_t NORVEX_API Gamma2(void);", "")), "does not declare Gamma2"),
    ("declared, no export", dict(header=HEADER + "int32_t NORVEX_API Delta(void);\n"), "no exports: Delta"),
    ("data result of no export", dict(data="NORVEX_DATA_RESULT(Delta)\n"), "names no export: Delta"),
    # Beta stands under Alpha's comment: a parameter of Alpha's named there is not Beta's.
    ("comment names another's parameter", dict(header=HEADER.replace("on two lines.", "on two `count` lines.")),
     "over Beta names `count`, which it does not take"),
]


@pytest.mark.parametrize("what, change, message", BROKEN, ids=[b[0] for b in BROKEN])
def test_a_broken_table_is_refused(tmp_path, what, change, message):
    with pytest.raises(exporttable.TableError, match=message):
        exporttable.load(tree(tmp_path, **change))


def test_wrong_count_is_refused(tmp_path):
    with pytest.raises(exporttable.TableError, match="4 exports, expected 5"):
        exporttable.read_rows(os.path.join(tree(tmp_path), "api", "ExportList.h"), count=5)


def test_linker_lists(tmp_path):
    rows = exporttable.read_rows(os.path.join(tree(tmp_path), "api", "ExportList.h"))
    assert exporttable.version_script(rows) == "{\n  global:\n    Alpha;\n    Beta;\n    Gamma;\n    Gamma2;\n  local: *;\n};\n"
    assert exporttable.def_file(rows, stdcall=False) == (
        "LIBRARY Norvex.dll\nEXPORTS\n    Alpha @1\n    Beta @2\n    Gamma @3\n    Gamma2 @4\n")
    assert exporttable.def_file(rows, stdcall=True) == (
        "LIBRARY Norvex.dll\nEXPORTS\n    Alpha@8 @1\n    Beta@4 @2\n    Gamma@8 @3\n    Gamma2@0 @4\n")


def test_the_projects_table_reads_whole():
    table = exporttable.load(count=242)
    assert all(e.doc for e in table.exports)
    assert {c.name for c in table.constants} >= {"NORVEX_OK", "NORVEX_RECEIPT_SALE", "NORVEX_PAYMENT_CASH"}
