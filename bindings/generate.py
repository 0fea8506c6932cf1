#!/usr/bin/env python3
"""Writes the bindings' declarations from the export table as bindings/exporttable.py reads it
(api/ExportList.h, api/DataResults.h, include/norvex.h) and from the table of error kinds as
host/errorkinds.py reads it (host/ErrorKinds.def, core/ErrorCatalogue.cpp) and from the payment
kinds' names (host/PaymentKinds.def) and the receipt kinds' names (host/ReceiptKinds.def):
python/norvex/_exports.py, python/norvex/_errors.py, python/norvex/_kinds.py and
csharp/Norvex.cs, with the header's
parameter names, its comments as documentation, its constants as enums and an exception class
a kind.

usage: generate.py [--check]   (--check: exit 1 when a committed file is out of date)
"""
import keyword
import os
import re
import sys
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True   # nothing written into the source tree
import exporttable  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "host"))
import errorkinds  # noqa: E402

# The header's constant groups that become enums: name and the prefixes of its members. The
# other numeric constants become plain ones.
ENUMS = [("Result", ("NORVEX_OK", "NORVEX_ERR_")),
         ("ReceiptType", ("NORVEX_RECEIPT_",)),
         ("PaymentType", ("NORVEX_PAYMENT_",))]
WIDTH = 100


def enum_of(constant):
    """(enum name, member name in capitals) or (None, constant name without NORVEX_)."""
    for enum, prefixes in ENUMS:
        for p in prefixes:
            if constant.name.startswith(p):
                return enum, constant.name[len(p):] if p.endswith("_") else constant.name[len("NORVEX_"):]
    return None, constant.name[len("NORVEX_"):]


def grouped_constants(table):
    """[(enum, doc, [(member, constant)])] in ENUMS order, and [(name, constant)] for the rest."""
    enums = {name: [] for name, _ in ENUMS}
    plain = []
    for c in table.constants:
        if not c.name.startswith("NORVEX_"):
            continue
        enum, member = enum_of(c)
        (enums[enum] if enum else plain).append((member, c))
    out = [(name, members[0][1].group_comment or "", members) for name, members in enums.items() if members]
    return out, plain


def given(export):
    """The parameters a caller gives: all but the char* buffers the binding allocates."""
    return [p for p in export.params if p.type != "char*"]


def ignored(param):
    """An unusedN parameter: the library ignores it, so a caller may leave it out."""
    return param.name.startswith("unused") and param.name[6:].isdigit()


def defaulted(params):
    """How many trailing unusedN parameters take the default 0."""
    n = 0
    for p in reversed(params):
        if not ignored(p):
            break
        n += 1
    return n


def inner_ignored(params):
    """The index of the first ignored parameter that one the caller must give follows, or None:
    from there on a call names what it gives and leaves the ignored ones out."""
    for i, p in enumerate(params):
        if ignored(p) and any(not ignored(q) for q in params[i + 1:]):
            return i
    return None


def wrapped(paragraphs, width):
    """Paragraphs as lines: a comment's own line breaks kept, a long line wrapped."""
    out = []
    for i, para in enumerate(paragraphs):
        if i:
            out.append("")
        for line in para.split("\n"):
            out += textwrap.wrap(line, width) or [""]
    return out


def signature_lines(head, items, tail, indent, width=WIDTH):
    """head(item, item, ...)tail broken after commas to fit width."""
    lines, line = [], head
    for i, item in enumerate(items):
        piece = item + (", " if i + 1 < len(items) else "")
        if len(line) + len(piece.rstrip()) > width and line.strip() and not line.endswith("("):
            lines.append(line.rstrip())
            line = " " * indent + piece
        else:
            line += piece
    lines.append(line + tail)
    return lines


# ---- Python ----------------------------------------------------------------------------------

PY_HINTS = {"const char*": "Optional[str]", "int32_t": "int", "int8_t": "int", "uint8_t": "int", "uint16_t": "int"}
PY_RESULTS = {"int32_t": "int", "char*": "str", "double": "float", "uint8_t": "int", "uint16_t": "int"}


def py_docstring(lines, indent):
    pad = " " * indent
    text = [l.replace("\\", "\\\\").replace('"""', '\\"\\"\\"') for l in lines]
    if len(text) == 1 and len(pad) + len(text[0]) + 6 <= WIDTH:
        return [pad + '"""%s"""' % text[0]]
    return [pad + '"""' + text[0]] + [(pad + l).rstrip() for l in text[1:]] + [pad + '"""']


def py_enum_lines(name, doc, members):
    out = ["", "", "class %s(enum.IntEnum):" % name] + py_docstring(wrapped([doc], WIDTH - 8), 4) + [""]
    for member, c in members:
        note = c.note
        if c.alias_of:
            note = "The earlier name of %s%s" % (enum_of(constant_named(members, c.alias_of))[1],
                                                 ": " + note if note else ".")
        if note:
            out += ["    #: " + l for l in wrapped([note], WIDTH - 11)]
        out.append("    %s = %d" % (member, c.value))
    return out


def constant_named(members, name):
    return next(c for _m, c in members if c.name == name)


def py_result(export):
    """What the method returns: None where the result is only 0 or a refusal raised."""
    if export.result == "int32_t" and not export.data_result:
        return "None"
    return PY_RESULTS[export.result]


def py_method(e):
    params = given(e)
    for p in params:
        if keyword.iskeyword(p.name) or p.name in ("self", "REQUIRED"):
            raise exporttable.TableError("%s: the parameter name %r cannot be used in Python" % (e.name, p.name))
    result = py_result(e)
    head = "    def %s(" % e.name
    indent = len(head)
    tail = ") -> %s:" % result
    required = ["%s: %s" % (p.name, PY_HINTS[p.type]) for p in params]
    trailing = len(params) - defaulted(params)
    positional = ["self"] + [r + (" = 0" if i >= trailing else "") for i, r in enumerate(required)]
    doc = py_docstring(wrapped(e.doc + ["C: " + e.declaration], WIDTH - 8), 8)
    call = "self._call(%r, (%s))" % (e.name, "".join(p.name + ", " for p in params).rstrip(", ")
                                      + ("," if len(params) == 1 else ""))
    body = ["        " + (call if result == "None" else "return cast(%s, %s)" % (result, call))]
    k = inner_ignored(params)
    if k is None:
        return signature_lines(head, positional, tail, indent) + doc + body
    # An ignored parameter stands before one the caller gives: a call names what it gives
    # (the first overload) or gives every parameter in order (the second, as in C).
    named = ["self"] + required[:k] + ["*"] + [r + (" = 0" if ignored(p) else "")
                                               for p, r in zip(params[k:], required[k:])]
    either = ["self"] + required[:k] + [r + (" = 0" if ignored(p) else " = REQUIRED")
                                        for p, r in zip(params[k:], required[k:])]
    return (["    @overload"] + signature_lines(head, named, tail + " ...", indent)
            + ["", "    @overload"] + signature_lines(head, positional, tail + " ...", indent)
            + [""] + signature_lines(head, either, tail, indent) + doc + body)


def render_python(table, _errors):
    enums, plain = grouped_constants(table)
    out = ['"""The exports and constants of the library: generated by bindings/generate.py from',
           'api/ExportList.h, api/DataResults.h and include/norvex.h; do not edit."""',
           "import enum", "from typing import Any, Dict, FrozenSet, Optional, Tuple, cast, overload", "",
           "VERSION = %r" % table.version, "",
           "# Exports whose int32 result is data rather than a result code.",
           "DATA_RESULTS: FrozenSet[str] = frozenset({%s})"
           % ", ".join(repr(e.name) for e in table.exports if e.data_result),
           "", "# name: (result type, ((parameter, type), ...)); char* parameters are buffers the binding",
           "# allocates.", "EXPORTS: Dict[str, Tuple[str, Tuple[Tuple[str, str], ...]]] = {"]
    for e in table.exports:
        out.append("    %r: (%r, (%s))," % (e.name, e.result, "".join("(%r, %r), " % p for p in e.params).rstrip()))
    out.append("}")
    for name, doc, members in enums:
        out += py_enum_lines(name, doc, members)
    if plain:
        out.append("")
    for name, c in plain:
        out += ["", *("# " + l for l in wrapped([c.note or c.group_comment or ""], WIDTH - 2)), "%s = %d" % (name, c.value)]
    out += ["", "# The header's constants outside the enums, which the package exports as they are.",
            "CONSTANTS = (%s%s)" % (", ".join(repr(name) for name, _ in plain), "," if len(plain) == 1 else "")]
    out += ["", "",
            "class _Required:",
            '    """The default of a parameter a call must give that stands after one the library ignores:',
            '    the call is refused with TypeError when it is left out."""',
            "",
            "    def __repr__(self) -> str:",
            '        return "<required>"',
            "",
            "",
            "REQUIRED: Any = _Required()"]
    out += ["", "", "class Exports:",
            '    """One method per export, with the header\'s parameter names; texts are str, buffers',
            "    are allocated by the binding and their text returned. A result code other than 0 raises",
            "    norvex.Error (the class of its kind), except for the exports in DATA_RESULTS, whose result",
            "    is their value; the others return None. Parameters the library ignores (unusedN) may be",
            '    left out wherever they stand."""',
            "",
            "    def _call(self, name: str, args: Tuple[Any, ...]) -> Any:",
            "        raise NotImplementedError"]
    for e in table.exports:
        out.append("")
        out += py_method(e)
    return "\n".join(out) + "\n"


# ---- Python: the exceptions by kind ----------------------------------------------------------

def c_text(text):
    """A catalogue text as written in C++ (L"..."), unescaped."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\":
            if i + 1 >= len(text) or text[i + 1] not in "\\\"":
                raise exporttable.TableError("a catalogue text holds an escape the generator does not read: %r" % text)
            i += 1
        out.append(text[i])
        i += 1
    return "".join(out)


def error_classes(errors):
    """The kinds that have a class, each after its base."""
    kinds = [k for k in errors.kinds if k.cls != errorkinds.NONE]
    placed, ordered = {errorkinds.ROOT_CLASS}, []
    while kinds:
        ready = [k for k in kinds if k.base in placed]
        ordered += ready
        placed |= {k.cls for k in ready}
        kinds = [k for k in kinds if k not in ready]
    return ordered


def sentence(message):
    return message[:1].upper() + message[1:] + "."


def render_python_errors(table, errors):
    classes = error_classes(errors)
    by_code = {k.code: k for k in errors.kinds}
    out = ['"""The exceptions by kind of refusal: generated by bindings/generate.py from host/ErrorKinds.def',
           'and core/ErrorCatalogue.cpp, read by host/errorkinds.py; do not edit."""',
           "from typing import Dict, Tuple, Type", "", "from ._error import Error"]
    for k in classes:
        out += ["", "", "class %s(%s):" % (k.cls, k.base)]
        out += py_docstring(wrapped([sentence(k.message)], WIDTH - 8), 4)
        out += ["", "    kind = %r" % k.code, "    retryable = %s" % k.retryable]
    out += ["", "", "# The library's result codes of each kind.", "BY_RESULT: Dict[int, Type[Error]] = {"]
    out += ["    %d: %s," % (r.result, by_code[r.kind].cls) for r in errors.results]
    out += ["}", "", "# The texts GetErrorMessage gives with result Result.OTHER, of each kind.",
            "BY_TEXT: Dict[str, Type[Error]] = {"]
    out += ["    %r: %s," % (c_text(r.text), by_code[r.kind].cls) for r in errors.registers]
    out += ["}", "", "# What a result or a text that no row names is.",
            "FALLBACK: Type[Error] = %s" % by_code[errorkinds.FALLBACK].cls, "",
            "# The classes, each after its base: what the package exports of this module.",
            *signature_lines("__all__ = [", [repr(k.cls) for k in classes], "]", 11),
            "CLASSES: Tuple[str, ...] = tuple(__all__)"]
    return "\n".join(out) + "\n"


# ---- The payment and receipt kinds by name ----------------------------------------------------

PAYMENT_KINDS = os.path.join(HERE, "..", "host", "PaymentKinds.def")


def kinds_of(table, path, macro, name, enum, what):
    """[(name, enum member, value)] of a table of kinds by name (host/*Kinds.def), each row
    macro(name, constant) and each constant one of the header's enum."""
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"/\*.*?\*/", "", f.read(), flags=re.S)
    file = os.path.basename(path)
    members = {c.name: c for c in table.constants}
    out = []
    for m in re.finditer(macro + r"\(\s*" + name + r"\s*,\s*(\w+)\s*\)", text):
        c = members.get(m.group(2))
        if c is None or enum_of(c)[0] != enum:
            raise exporttable.TableError("%s: %s is none of norvex.h's %s" % (file, m.group(2), what))
        out.append((m.group(1), enum_of(c)[1], c.value))
    names = [k[0] for k in out]
    if not out or len(set(names)) != len(names):
        raise exporttable.TableError("%s: no kinds, or a kind named twice" % file)
    return out


def payment_kinds(table):
    return kinds_of(table, PAYMENT_KINDS, "NORVEX_PAYMENT_KIND", r"([a-z]+)", "PaymentType", "payment types")


RECEIPT_KINDS = os.path.join(HERE, "..", "host", "ReceiptKinds.def")


def receipt_kinds(table):
    return kinds_of(table, RECEIPT_KINDS, "NORVEX_RECEIPT_KIND", r'"([a-z-]+)"', "ReceiptType", "receipt types")


def render_python_kinds(table, errors):
    kinds = payment_kinds(table)
    receipts = receipt_kinds(table)
    out = ['"""The payment and receipt kinds by name: generated by bindings/generate.py from',
           'host/PaymentKinds.def and host/ReceiptKinds.def; do not edit."""', "from typing import Dict, Literal", "",
           "from ._exports import PaymentType, ReceiptType", "",
           "# A payment's kind: the words the HTTP service takes too.",
           "PaymentKind = Literal[%s]" % ", ".join('"%s"' % k[0] for k in kinds), "",
           "# The API's payment type of each kind (%s; 2 is taken as 3, the card)."
           % ", ".join("%d %s" % (k[2], k[0]) for k in kinds),
           "PAYMENT_TYPES: Dict[str, PaymentType] = {"]
    out += ['    "%s": PaymentType.%s,' % (k[0], k[1]) for k in kinds]
    out += ["}", "", "# A receipt's kind: the words the HTTP service takes as a receipt's type too.",
            "ReceiptKind = Literal[%s]" % ", ".join('"%s"' % k[0] for k in receipts), "",
            "# The API's receipt type each kind opens.", "RECEIPT_TYPES: Dict[str, ReceiptType] = {"]
    out += ['    "%s": ReceiptType.%s,' % (k[0], k[1]) for k in receipts]
    out += ["}"]
    return "\n".join(out) + "\n"


def cs_kind(name):
    return name[:1].upper() + name[1:]


def cs_switch(doc, signature, on, cases, otherwise):
    """A static method of one switch: doc, its signature, the switched parameter, [(case,
    returned)] and the statement after the switch."""
    lines = ["        /// <summary>%s</summary>" % doc, "        public static " + signature, "        {",
             "            switch (%s)" % on, "            {"]
    lines += ["                case %s: return %s;" % c for c in cases]
    return lines + ["            }", "            " + otherwise, "        }"]


def cs_payment_kinds(table):
    kinds = payment_kinds(table)
    kind_of = {k[1]: cs_kind(k[0]) for k in kinds}
    # A type taken as another (TAKEN_AS_CARD) is of that one's kind.
    taken = [enum_of(c)[1] for c in table.constants if enum_of(c)[0] == "PaymentType" and not c.alias_of]
    taken = [("PaymentType." + pascal(m), "PaymentKind." + kind_of[m[len("TAKEN_AS_"):]]) for m in taken
             if m.startswith("TAKEN_AS_") and m[len("TAKEN_AS_"):] in kind_of]
    no_kind = 'throw new ArgumentOutOfRangeException(nameof(kind), kind, "no such payment kind");'
    lines = cs_doc(["A payment's kind by name, as the HTTP service and Python take it too: %s (the API's "
                    "payment types; 2 is taken as 3, the card)." % ", ".join("%s %d" % (k[0], k[2]) for k in kinds)],
                   None, 4)
    lines += ["    public enum PaymentKind", "    {"]
    for i, k in enumerate(kinds):
        lines += cs_doc(['"%s": PaymentType.%s (%d).' % (k[0], pascal(k[1]), k[2])], None, 8)
        lines.append("        %s%s" % (cs_kind(k[0]), "," if i + 1 < len(kinds) else ""))
    lines += ["    }", "",
              "    /// <summary>The payment kinds' names and payment types.</summary>",
              "    public static class PaymentKinds", "    {"]
    lines += cs_switch("The API's payment type of a kind.", "PaymentType TypeOf(PaymentKind kind)", "kind",
                       [("PaymentKind." + cs_kind(k[0]), "PaymentType." + pascal(k[1])) for k in kinds], no_kind)
    lines += [""] + cs_switch(
        "The kind a payment type 0 to 3 is taken as.", "PaymentKind Of(PaymentType type)", "type",
        [("PaymentType." + pascal(k[1]), "PaymentKind." + cs_kind(k[0])) for k in kinds] + taken,
        'throw new ArgumentOutOfRangeException(nameof(type), type, "no such payment type: they are 0 to 3");')
    lines += [""] + cs_switch(
        "The kind of a name (%s); ArgumentException for another." % ", ".join('"%s"' % k[0] for k in kinds),
        "PaymentKind Parse(string name)", "name", [('"%s"' % k[0], "PaymentKind." + cs_kind(k[0])) for k in kinds],
        'throw new ArgumentException("the payment kind \\"" + name + "\\" is none of %s", nameof(name));'
        % ", ".join(k[0] for k in kinds))
    lines += [""] + cs_switch("The name of a kind.", "string Name(PaymentKind kind)", "kind",
                              [("PaymentKind." + cs_kind(k[0]), '"%s"' % k[0]) for k in kinds], no_kind)
    return lines + ["    }", ""]


def cs_receipt_kinds(table):
    kinds = receipt_kinds(table)
    member = {k[0]: "".join(w.capitalize() for w in k[0].split("-")) for k in kinds}
    lines = cs_doc(["A receipt's kind by name, as the HTTP service (a receipt's type) and Python take it too: %s."
                    % ", ".join('"%s"' % k[0] for k in kinds)], None, 4)
    lines += ["    public enum ReceiptKind", "    {"]
    for i, k in enumerate(kinds):
        lines += cs_doc(['"%s": ReceiptType.%s (%d).' % (k[0], pascal(k[1]), k[2])], None, 8)
        lines.append("        %s%s" % (member[k[0]], "," if i + 1 < len(kinds) else ""))
    lines += ["    }", "",
              "    /// <summary>The receipt kinds' names and receipt types.</summary>",
              "    public static class ReceiptKinds", "    {"]
    no_kind = 'throw new ArgumentOutOfRangeException(nameof(kind), kind, "no such receipt kind");'
    lines += cs_switch("The API's receipt type a kind opens.", "ReceiptType TypeOf(ReceiptKind kind)", "kind",
                       [("ReceiptKind." + member[k[0]], "ReceiptType." + pascal(k[1])) for k in kinds], no_kind)
    lines += [""] + cs_switch(
        "The kind of a name (%s); ArgumentException for another." % ", ".join('"%s"' % k[0] for k in kinds),
        "ReceiptKind Parse(string name)", "name", [('"%s"' % k[0], "ReceiptKind." + member[k[0]]) for k in kinds],
        'throw new ArgumentException("the receipt kind \\"" + name + "\\" is none of %s", nameof(name));'
        % ", ".join(k[0] for k in kinds))
    lines += [""] + cs_switch("The name of a kind.", "string Name(ReceiptKind kind)", "kind",
                              [("ReceiptKind." + member[k[0]], '"%s"' % k[0]) for k in kinds], no_kind)
    return lines + ["    }", ""]


# ---- C# --------------------------------------------------------------------------------------

CS_ARGS = {"const char*": "byte[]", "char*": "byte[]", "int32_t": "int", "int8_t": "sbyte", "uint8_t": "byte",
           "uint16_t": "ushort"}
CS_GIVEN = {"const char*": "string", "int32_t": "int", "int8_t": "sbyte", "uint8_t": "byte", "uint16_t": "ushort"}
CS_RESULTS = {"int32_t": "int", "char*": "IntPtr", "double": "double", "uint8_t": "byte", "uint16_t": "ushort"}
CS_PUBLIC = {"int32_t": "int", "char*": "string", "double": "double", "uint8_t": "byte", "uint16_t": "ushort"}
CS_ENUM_TYPES = {"Result": "int", "ReceiptType": "byte", "PaymentType": "byte"}
CS_KEYWORDS = set("""abstract as base bool break byte case catch char checked class const continue decimal default
    delegate do double else enum event explicit extern false finally fixed float for foreach goto if implicit in int
    interface internal is lock long namespace new null object operator out override params private protected public
    readonly ref return sbyte sealed short sizeof stackalloc static string struct switch this throw true try typeof
    uint ulong unchecked unsafe ushort using virtual void volatile while""".split())


def cs_name(name):
    return "@" + name if name in CS_KEYWORDS else name


def pascal(member):
    return "".join(w[:1] + w[1:].lower() for w in member.split("_"))


def xml(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def cs_doc(paragraphs, remarks, indent):
    pad = " " * indent + "/// "
    if len(paragraphs) == 1 and "\n" not in paragraphs[0] and len(pad) + len(paragraphs[0]) + 19 <= WIDTH:
        lines = [pad + "<summary>%s</summary>" % xml(paragraphs[0])]
        return lines + ([pad + "<remarks>%s</remarks>" % xml(remarks)] if remarks else [])
    lines = [pad + "<summary>"]
    for i, para in enumerate(paragraphs):
        body = wrapped([xml(para)], WIDTH - len(pad))
        if len(paragraphs) > 1:
            body = ["<para>" + body[0]] + body[1:]
            body[-1] += "</para>"
        lines += [(pad + l).rstrip() for l in body]
    lines.append(pad + "</summary>")
    if remarks:
        lines.append(pad + "<remarks>%s</remarks>" % xml(remarks))
    return lines


# Parameters that take one of the header's enums, by name: the C# methods take the enum.
CS_PARAM_ENUMS = {"receiptType": "ReceiptType", "paymentType": "PaymentType"}


def cs_given_type(export, p):
    enum = CS_PARAM_ENUMS.get(p.name)
    if enum and CS_ENUM_TYPES[enum] != CS_ARGS[p.type]:
        raise exporttable.TableError("%s: %s is %s, the enum %s is %s" % (export.name, p.name, p.type, enum,
                                                                            CS_ENUM_TYPES[enum]))
    return enum or CS_GIVEN[p.type]


def cs_argument(export, p):
    if p.type == "const char*":
        return 'Text(%s, "%s", "%s")' % (cs_name(p.name), export.name, p.name)
    if p.name in CS_PARAM_ENUMS:
        return "(%s)%s" % (CS_ARGS[p.type], cs_name(p.name))
    return cs_name(p.name)


def cs_enum_lines(name, doc, members):
    lines = cs_doc([doc], None, 4) + ["    public enum %s : %s" % (name, CS_ENUM_TYPES[name]), "    {"]
    for i, (member, c) in enumerate(members):
        value = "%d" % c.value
        note = c.note
        if c.alias_of:
            value = pascal(enum_of(constant_named(members, c.alias_of))[1])
            note = "The earlier name of %s%s" % (value, ": " + note if note else ".")
        if note:
            lines += cs_doc([note], None, 8)
        lines.append("        %s = %s%s" % (pascal(member), value, "," if i + 1 < len(members) else ""))
    return lines + ["    }", ""]


def cs_methods(e):
    """The method of an export, and beside it one without the parameters the library ignores
    where they stand before ones the caller gives (C# defaults only trailing parameters)."""
    shown = given(e)
    optional = len(shown) - defaulted(shown)
    items = ["%s %s%s" % (cs_given_type(e, p), cs_name(p.name), " = 0" if i >= optional else "")
             for i, p in enumerate(shown)]
    body = ["            var %s = new byte[BufferSize];" % cs_name(p.name) for p in e.params if p.type == "char*"]
    # Through Call: the library's environment is this Driver's for the call only.
    call = "Call(\"%s\", () => Native.%s(%s))" % (e.name, e.name, ", ".join(cs_argument(e, p) for p in e.params))
    if e.result == "char*":
        buffer = next(p for p in e.params if p.type == "char*")
        body += ["            %s;" % call, "            return FromBuffer(%s);" % cs_name(buffer.name)]
    elif e.result == "int32_t" and not e.data_result:
        body.append("            return Check(\"%s\", %s);" % (e.name, call))
    else:
        body.append("            return %s;" % call)
    head = "        public %s %s(" % (CS_PUBLIC[e.result], e.name)
    method = cs_doc(e.doc, "C: " + e.declaration, 8) + signature_lines(head, items, ")", 12)
    methods = ["\n".join(method + ["        {"] + body + ["        }"])]
    if inner_ignored(shown) is not None:
        kept = [p for p in shown if not ignored(p)]
        short = cs_doc(["As %s(%s); the parameters the library ignores are 0."
                        % (e.name, ", ".join(p.name for p in shown))], None, 8)
        short += signature_lines(head, ["%s %s" % (cs_given_type(e, p), cs_name(p.name)) for p in kept], ")", 12)
        forward = "%s(%s)" % (e.name, ", ".join("0" if ignored(p) else cs_name(p.name) for p in shown))
        methods.append("\n".join(short + ["        {", "            return %s;" % forward, "        }"]))
    return methods


def cs_exceptions(errors):
    """A class a kind under NorvexException, and the factory that picks one for a refusal."""
    by_code = {k.code: k for k in errors.kinds}
    cls = lambda name: "NorvexException" if name == errorkinds.ROOT_CLASS else name + "Exception"  # noqa: E731
    lines = []
    for k in error_classes(errors):
        lines += cs_doc([sentence(k.message)], None, 4)
        lines += ["    public class %s : %s" % (cls(k.cls), cls(k.base)), "    {",
                  "        public %s(string export, int code, string text, string deviceText)" % cls(k.cls),
                  "            : base(export, code, text, deviceText)", "        {", "        }", "",
                  '        public override string Kind { get { return "%s"; } }' % k.code,
                  "        public override bool Retryable { get { return %s; } }" % ("true" if k.retryable else "false"),
                  "    }", ""]
    lines += ["    internal static class ErrorKinds", "    {",
              "        // The class of a refusal: by the library's result code, then by the text of a",
              "        // Result.Other; what no row names is %s." % cls(by_code[errorkinds.FALLBACK].cls),
              "        internal static NorvexException Create(string export, int code, string text, string deviceText)",
              "        {", "            switch (code)", "            {"]
    for r in errors.results:
        lines.append("                case %d: return new %s(export, code, text, deviceText);"
                     % (r.result, cls(by_code[r.kind].cls)))
    lines += ["            }", "            if (code == (int)Result.Other)", "            {",
              "                switch (deviceText)", "                {"]
    for r in errors.registers:
        lines.append("                    case %s: return new %s(export, code, text, deviceText);"
                     % (cs_string(c_text(r.text)), cls(by_code[r.kind].cls)))
    lines += ["                }", "            }",
              "            return new %s(export, code, text, deviceText);" % cls(by_code[errorkinds.FALLBACK].cls),
              "        }", "    }"]
    return lines


def cs_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def render_csharp(table, errors):
    with open(os.path.join(HERE, "csharp", "Driver.cs.in"), encoding="utf-8") as f:
        frame = f.read()
    enums, plain = grouped_constants(table)
    constants = []
    for name, doc, members in enums:
        constants += cs_enum_lines(name, doc, members)
    if plain:
        constants += ["    /// <summary>The header's other constants.</summary>", "    public static class Constants", "    {"]
        for name, c in plain:
            constants += cs_doc([c.note or c.group_comment or ""], None, 8)
            constants.append("        public const int %s = %d;" % (pascal(name), c.value))
        constants += ["    }", ""]
    constants += cs_payment_kinds(table)
    constants += cs_receipt_kinds(table)
    natives, methods = [], []
    for e in table.exports:
        params = [cs_name(p.name) for p in e.params]
        natives.append("        [DllImport(Library, EntryPoint = \"%s\", CallingConvention = Convention)]" % e.name)
        natives += signature_lines("        internal static extern %s %s(" % (CS_RESULTS[e.result], e.name),
                                   ["%s %s" % (CS_ARGS[p.type], n) for p, n in zip(e.params, params)], ");", 12)
        methods += cs_methods(e)
    return (frame.replace("@CONSTANTS@", "\n".join(constants).rstrip() + "\n")
            .replace("@ERRORS@", "\n".join(cs_exceptions(errors)))
            .replace("@NATIVES@", "\n".join(natives)).replace("@METHODS@", "\n\n".join(methods)))


OUTPUTS = [(os.path.join(HERE, "python", "norvex", "_exports.py"), render_python),
           (os.path.join(HERE, "python", "norvex", "_errors.py"), render_python_errors),
           (os.path.join(HERE, "python", "norvex", "_kinds.py"), render_python_kinds),
           (os.path.join(HERE, "csharp", "Norvex.cs"), render_csharp)]


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] and not check:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        table, errors = exporttable.load(), errorkinds.load()
        texts = [(path, render(table, errors)) for path, render in OUTPUTS]
    except (exporttable.TableError, errorkinds.TableError) as e:
        print("generate.py: %s" % e, file=sys.stderr)
        return 1
    stale = 0
    for path, text in texts:
        if check:
            current = None
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    current = f.read()
            if current != text:
                print("%s is out of date: run bindings/generate.py" % path, file=sys.stderr)
                stale = 1
        else:
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
    return stale


if __name__ == "__main__":
    sys.exit(main())
