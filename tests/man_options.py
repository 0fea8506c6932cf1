#!/usr/bin/env python3
"""Holds the manual pages and the programs' --help to each other: every option a program's help
prints is described in its manual page, and every option the page describes is one the help
prints, for the command itself, each of its commands that takes options, and norvex-emu. The
usage line's options are all in the page's synopsis, and the synopsis names no other.

usage: man_options.py NORVEX NORVEX-EMU MAN-DIR
"""
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")
# The commands whose options norvex(1) describes in a section of their own; any other
# command's options are in its paragraph under COMMANDS.
COMMAND_SECTIONS = {"serve": "HTTP SERVICE", "store": "THE CHAIN'S STORE"}


def options(text):
    return set(OPTION.findall(text))


def run_help(argv):
    """The help text, or None when the program does not take --help there."""
    done = subprocess.run(argv + ["--help"], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=30)
    return done.stdout if done.returncode == 0 else None


def sections(text):
    """Splits a help text at its blank lines into blocks: the usage lines first, a block under a
    "Title:" line by its title, the others by their number."""
    blocks = {"usage": []}
    current = "usage"
    for line in text.splitlines():
        title = re.fullmatch(r"([A-Z][\w ]*):", line)
        if not line.strip():
            current = len(blocks)
            blocks[current] = []
        elif title:
            current = title.group(1)
            blocks[current] = []
        else:
            blocks[current].append(line)
    return blocks


def row_heads(lines):
    """The first column of a help's table: an option or command with its arguments, cut at a gap
    of two blanks; continuation lines (indented further, no head) are skipped."""
    heads = []
    for line in lines:
        m = re.match(r"^ {1,6}(\S.*?)(?: {2,}|$)", line)
        if m:
            heads.append(m.group(1))
    return heads


class Help:
    """One scope of options as a program's help prints them."""

    def __init__(self, usage, rows):
        self.usage = usage      # options on the usage line(s)
        self.rows = rows        # options the help's table describes


def help_scopes(norvex, emu):
    scopes = {}
    text = run_help([norvex])
    if text is None:
        sys.exit("norvex --help failed")
    text = text.split("\nExports:")[0]
    blocks = sections(text)
    scopes["norvex"] = Help(options(" ".join(blocks["usage"])),
                            set().union(*(options(h) for h in row_heads(blocks["Options"]))))
    for head in row_heads(blocks["Commands"]):
        command = head.split()[0]
        if "OPTION" not in head and not options(head):
            continue
        # A command that prints a help of its own is held to it; otherwise to its row here.
        own = run_help([norvex, command])
        if own is None:
            scopes[command] = Help(options(head), options(head))
            continue
        own_blocks = sections(own)
        rows = set()
        for lines in own_blocks.values():
            for h in row_heads(lines):
                if h.startswith("-"):
                    rows |= options(h)
        scopes[command] = Help(options(" ".join(own_blocks["usage"])) - {command}, rows)
    text = run_help([emu])
    if text is None:
        sys.exit("norvex-emu --help failed")
    lines = text.splitlines()
    scopes["norvex-emu"] = Help(options(lines[0]),
                                set().union(*(options(h) for h in row_heads(lines[1:]) if h.startswith("-"))))
    return scopes


def roff_text(line):
    """A roff line as read: font escapes and quotes dropped, \\- a hyphen."""
    line = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-").replace("\\(dq", '"')
    return re.sub(r"^\.[A-Z]{1,2}\s*", "", line).replace('"', "")


def man_page(path):
    """The page's sections, each a list of its lines."""
    out, current = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith(".SH "):
                current = line[4:].strip().strip('"')
                out[current] = []
            elif current is not None:
                out[current].append(line)
    return out


def tags(lines):
    """The tags of a section's .TP paragraphs (the line after each .TP)."""
    return [roff_text(lines[i + 1]) for i, line in enumerate(lines[:-1]) if line.strip() == ".TP"]


def synopses(lines):
    """The synopsis' forms, split at .br, each as text."""
    forms, form = [], []
    for line in lines:
        if line.strip() == ".br":
            forms.append(" ".join(form))
            form = []
        else:
            form.append(roff_text(line))
    forms.append(" ".join(form))
    return forms


def man_scopes(man_dir, commands):
    """For each scope, (the options the page describes, the options its synopsis names)."""
    scopes = {}
    page = man_page(man_dir + "/norvex.1")
    forms = synopses(page["SYNOPSIS"])
    scopes["norvex"] = (set().union(*(options(t) for t in tags(page["OPTIONS"]))),
                        set().union(*(options(f) for f in forms if not set(f.split()) & commands)))
    for command in commands:
        if command in COMMAND_SECTIONS:
            # The options a section of its own describes: its paragraphs' tags, or where it has
            # none that name an option, its text.
            section = page[COMMAND_SECTIONS[command]]
            described = set().union(*(options(t) for t in tags(section))) or \
                options(" ".join(roff_text(line) for line in section))
        else:
            described = set().union(*(options(t) for t in tags(page["COMMANDS"])
                                      if t.split() and t.split()[0] == command))
        synopsis = set().union(*(options(f) for f in forms if command in f.split()))
        scopes[command] = (described, synopsis)
    page = man_page(man_dir + "/norvex-emu.1")
    scopes["norvex-emu"] = (set().union(*(options(t) for t in tags(page["OPTIONS"]))),
                            options(" ".join(synopses(page["SYNOPSIS"]))))
    return scopes


def main():
    norvex, emu, man_dir = sys.argv[1:4]
    helps = help_scopes(norvex, emu)
    commands = {c for c in helps if c not in ("norvex", "norvex-emu")}
    pages = man_scopes(man_dir, commands)
    faults = []
    for scope, help in sorted(helps.items()):
        described, synopsis = pages[scope]
        name = scope if scope.startswith("norvex") else "norvex " + scope
        for o in sorted(help.rows - described):
            faults.append("%s: %s is in --help but not described in the manual page" % (name, o))
        for o in sorted(described - help.rows):
            faults.append("%s: %s is described in the manual page but not in --help" % (name, o))
        for o in sorted(help.usage - synopsis):
            faults.append("%s: %s is on the usage line but not in the manual page's synopsis" % (name, o))
        for o in sorted(synopsis - help.rows):
            faults.append("%s: %s is in the manual page's synopsis but not in --help" % (name, o))
        print("%s: %d options in --help and the manual page" % (name, len(help.rows)))
    if faults:
        sys.exit("\n".join(faults))


if __name__ == "__main__":
    main()
