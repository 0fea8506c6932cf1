#!/usr/bin/env python3
"""Holds the answer fields to their one table, adapter/AnswerFields.def.

  answer_fields.py [ROOT]           checks, and names every difference (exit 1)
  answer_fields.py --write [ROOT]   rewrites norvex.h's block of NORVEX_FIELD_* from the table

Checked: norvex.h's NORVEX_FIELD_<ANSWER>_<NAME> defines are the table's fields, each with its
number and meaning; every field-0 code of a stub in api/ExportList.h (the STUB_FIELDS kinds) is
the code of an answer of the table, and the comment beside the stub's declaration in norvex.h
("field 0: 48") says the same code."""
import os
import re
import sys

BEGIN = "/* ---- Answer fields: written by tests/answer_fields.py --write from adapter/AnswerFields.def. */"
END = "/* ---- End of the answer fields. */"

_ANSWER = re.compile(r'^NORVEX_ANSWER\(\s*(\w+)\s*,\s*(0x[0-9A-Fa-f]+|\d+)\s*,\s*(\d+)\s*,\s*"(.*)"\s*\)\s*$')
_FIELD = re.compile(r'^NORVEX_FIELD\(\s*(\w+)\s*,\s*(\w+)\s*,\s*(\d+)\s*,\s*"(.*)"\s*\)\s*$')
_STUB = re.compile(r"^NORVEX_EXPORT\(\s*[^,]+,\s*(\w+)\s*,\s*\d+\s*,\s*(STUB_FIELDS\w*)\s*,\s*(0x[0-9A-Fa-f]+)\s*,")
_DEFINE = re.compile(r"^#define\s+(NORVEX_FIELD_\w+)\s+(\d+)\s*/\*\s*(.*?)\s*\*/\s*$")
_STUB_COMMENT = re.compile(r"\bNORVEX_API\s+(\w+)\(.*/\*\s*field 0:\s*([0-9A-Fa-f]{2})\s*\*/")


def snake(name):
    """PaymentRemainder -> PAYMENT_REMAINDER."""
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", name).upper()


def read_table(root):
    answers, fields = [], []
    with open(os.path.join(root, "adapter", "AnswerFields.def"), encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if not line.startswith("NORVEX_"):
                continue
            a, fl = _ANSWER.match(line), _FIELD.match(line)
            if a:
                answers.append((a.group(1), int(a.group(2), 0), int(a.group(3)), a.group(4)))
            elif fl:
                fields.append((fl.group(1), fl.group(2), int(fl.group(3)), fl.group(4)))
            else:
                raise SystemExit("answer_fields: AnswerFields.def:%d: a row this check cannot read" % n)
    return answers, fields


def defines(answers, fields):
    """The block norvex.h holds: each answer's fields under a line naming who leaves it."""
    who = {name: text for name, _, _, text in answers}
    out = [BEGIN,
           "/* Where an operation leaves what it read: the field numbers of GetFld... Fields 0 to 4 are",
           " * every answer's; amounts are decimal text, numbers hexadecimal digits low byte first. */"]
    last = None
    for answer, name, number, text in fields:
        if answer != last:
            out.append("/* %s */" % who[answer])
            last = answer
        out.append("#define %-44s %-3d /* %s */" % ("NORVEX_FIELD_%s_%s" % (snake(answer), snake(name)), number, text))
    out.append(END)
    return out


def check(root):
    answers, fields = read_table(root)
    problems = []
    names = {a[0] for a in answers}
    for answer, name, number, _ in fields:
        if answer not in names:
            problems.append("field %s.%s: no answer %s" % (answer, name, answer))
        count = next((c for a, _, c, _ in answers if a == answer), 0)
        if number >= count and answer in names:
            problems.append("field %s.%s: %d is beyond the answer's %d fields" % (answer, name, number, count))

    header_path = os.path.join(root, "include", "norvex.h")
    with open(header_path, encoding="utf-8") as f:
        header = f.read()
    if BEGIN not in header or END not in header:
        problems.append("norvex.h: no block of answer fields (run answer_fields.py --write)")
    else:
        block = header[header.index(BEGIN):header.index(END) + len(END)].split("\n")
        if block != defines(answers, fields):
            wanted = {"NORVEX_FIELD_%s_%s" % (snake(a), snake(n)): (v, t) for a, n, v, t in fields}
            held = {m.group(1): (int(m.group(2)), m.group(3)) for m in map(_DEFINE.match, block) if m}
            for name in sorted(set(wanted) | set(held)):
                if wanted.get(name) != held.get(name):
                    problems.append("norvex.h: %s is %s, the table says %s" % (name, held.get(name), wanted.get(name)))
            if not problems:
                problems.append("norvex.h: the block of answer fields differs from what --write makes")

    codes = {code for _, code, _, _ in answers}
    comments = {m.group(1): int(m.group(2), 16) for m in map(_STUB_COMMENT.search, header.split("\n")) if m}
    with open(os.path.join(root, "api", "ExportList.h"), encoding="utf-8") as f:
        for line in f:
            m = _STUB.match(line)
            if not m:
                continue
            name, code = m.group(1), int(m.group(3), 16)
            if code not in codes:
                problems.append("ExportList.h: %s's field-0 code %02X is no answer of the table" % (name, code))
            if comments.get(name) != code:
                said = "%02X" % comments[name] if name in comments else "nothing"
                problems.append("norvex.h: %s's comment says field 0: %s, ExportList.h %02X" % (name, said, code))
    return problems


def write(root):
    answers, fields = read_table(root)
    path = os.path.join(root, "include", "norvex.h")
    with open(path, encoding="utf-8") as f:
        header = f.read()
    block = "\n".join(defines(answers, fields))
    if BEGIN in header and END in header:
        header = header[:header.index(BEGIN)] + block + header[header.index(END) + len(END):]
    else:
        raise SystemExit("answer_fields: norvex.h has no block to rewrite: put the two marker lines in first")
    with open(path, "w", encoding="utf-8") as f:
        f.write(header)


def main(argv):
    args = [a for a in argv if a != "--write"]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    if "--write" in argv:
        write(root)
        return 0
    problems = check(root)
    for p in problems:
        print("answer_fields: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
