#!/usr/bin/env python3
"""Runs the examples of README.md and docs/*.md, each fenced block by its language, so that a
page never shows what the programs do not do.

  c        compiled against norvex.h and the built library (warnings are errors) and run with
           its serial device a norvex-emu of its own (NORVEX_TTY)
  python   run with the package of bindings/python and the built library, the device of a
           norvex-emu of its own as its first argument (bindings/python/check-types.sh holds
           the same blocks to mypy --strict)
  console  "$ command" lines, a command going on while a quote is open or a line ends in "\\",
           each followed by the output it prints. The commands run in one shell, in a scratch
           folder; "build/tools/norvex" and "build/emulator/norvex-emu" stand for the built
           programs. What "$ cat FILE" shows is written to FILE first (the input of a later
           command). Each command must end with 0, and print the first line shown for it (a
           JSON line: an object with the same keys and the same "ok")
  sh       checked by bash -n; run as a console block's commands are when its prelude says so
  json     parsed; yaml and ini parsed too (yaml where PyYAML is installed)
  text     an illustration that cannot run: not looked at
  csharp, html, js, sql
           not run here: bindings/csharp/test.sh compiles the C# ones, tests/serve's browser
           test serves web-tills.md's page; js and sql are fragments of a page and a database

A block with no language is a fault, and so is a link between the pages to a file that is not
there or to a heading the page does not have. A fragment that needs context names its prelude on the line
just before its fence, as an HTML comment the page does not show: <!-- example: NAME -->

  serve    (console, sh) a norvex serve --emulator started for the block: 127.0.0.1:8777 in it
           is that service's address and /var/lib/norvex its data folder

usage: run_examples.py SOURCE-DIR NORVEX NORVEX-EMU LIBRARY WORK-DIR
"""
import configparser
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^( *)```(\S*)\n(.*?)^\1```$", re.S | re.M)
PRELUDE = re.compile(r"<!-- example: (\w+) -->")
LANGUAGES = {"c", "python", "console", "sh", "json", "yaml", "ini", "text", "csharp", "html", "js", "sql"}


class Block:
    def __init__(self, path, line, language, text, prelude):
        self.path, self.line, self.language, self.text, self.prelude = path, line, language, text, prelude

    def __str__(self):
        return "%s:%d (%s)" % (self.path, self.line, self.language)


def pages(source):
    return ["README.md"] + sorted("docs/" + n for n in os.listdir(os.path.join(source, "docs")) if n.endswith(".md"))


def anchor(heading):
    """A heading's anchor as the pages' links write it (GitHub's)."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def broken_links(source):
    out = []
    for page in pages(source):
        with open(os.path.join(source, page), encoding="utf-8") as f:
            text = FENCE.sub("", f.read())
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"\w+:", target):
                continue
            path, _, fragment = target.partition("#")
            file = os.path.normpath(os.path.join(source, os.path.dirname(page), path)) if path else \
                os.path.join(source, page)
            if not os.path.exists(file):
                out.append("%s: a link to %s, which is not there" % (page, target))
            elif fragment and file.endswith(".md"):
                with open(file, encoding="utf-8") as f:
                    headings = {anchor(h) for h in re.findall(r"^#+ (.*)$", FENCE.sub("", f.read()), re.M)}
                if fragment not in headings:
                    out.append("%s: a link to %s, a heading its page does not have" % (page, target))
    return out


def blocks(source):
    for page in pages(source):
        with open(os.path.join(source, page), encoding="utf-8") as f:
            text = f.read()
        for m in FENCE.finditer(text):
            indent = len(m.group(1))
            body = "".join(line[indent:] + "\n" for line in m.group(3).splitlines())
            before = text[:m.start()]
            prelude = PRELUDE.fullmatch(before[:-1].rsplit("\n", 1)[-1].strip())
            yield Block(page, before.count("\n") + 1, m.group(2), body, prelude.group(1) if prelude else None)


class Emulator:
    """norvex-emu on a pseudo-terminal while the with-block runs."""

    def __init__(self, program, folder):
        self.program, self.folder = program, folder

    def __enter__(self):
        self.process = subprocess.Popen([self.program, "--tape", os.path.join(self.folder, "tape.txt")],
                                        stdout=subprocess.PIPE, text=True)
        self.device = self.process.stdout.readline().strip()
        if not self.device:
            raise RuntimeError("norvex-emu printed no device")
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(timeout=30)


class Service:
    """norvex serve --emulator on a free port while the with-block runs."""

    def __init__(self, norvex, folder):
        self.norvex, self.folder = norvex, folder

    def __enter__(self):
        self.process = subprocess.Popen([self.norvex, "serve", "--emulator", "--port", "0", "--data-dir", self.folder],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        first = self.process.stdout.readline()
        m = re.search(r"http://(127\.0\.0\.1:\d+)/", first)
        if not m:
            self.__exit__()
            raise RuntimeError("norvex serve did not start: " + first)
        self.address = m.group(1)
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(timeout=30)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, errors="replace", timeout=300, **kw)


class Runner:
    def __init__(self, source, norvex, emu, library, work):
        self.source, self.norvex, self.emu, self.library, self.work = source, norvex, emu, library, work
        self.count = 0

    def scratch(self):
        self.count += 1
        folder = os.path.join(self.work, "example%d" % self.count)
        os.makedirs(folder)
        return folder

    def env(self, folder):
        env = dict(os.environ, NORVEX_DATA_DIR=folder, NORVEX_LIBRARY=self.library,
                   PYTHONPATH=os.path.join(self.source, "bindings", "python"))
        env.pop("QLM9_LOG_LVL", None)
        return env

    def c(self, block, folder):
        text = block.text
        program = os.path.join(folder, "example.c")
        with open(program, "w", encoding="utf-8") as f:
            f.write(text)
        libdir = os.path.dirname(self.library)
        built = run(["cc", "-std=c11", "-Wall", "-Wextra", "-Werror", "-I", os.path.join(self.source, "include"),
                     program, "-o", os.path.join(folder, "example"), "-L", libdir, "-lnorvex", "-Wl,-rpath," + libdir])
        if built.returncode:
            return "does not compile:\n" + built.stderr
        with Emulator(self.emu, folder) as emu:
            done = run([os.path.join(folder, "example")], cwd=folder, env=dict(self.env(folder), NORVEX_TTY=emu.device))
        return "exit code %d:\n%s" % (done.returncode, done.stderr) if done.returncode else None

    def python(self, block, folder):
        program = os.path.join(folder, "example.py")
        with open(program, "w", encoding="utf-8") as f:
            f.write(block.text)
        with Emulator(self.emu, folder) as emu:
            done = run([sys.executable, program, emu.device], cwd=folder, env=self.env(folder))
        return "exit code %d:\n%s%s" % (done.returncode, done.stdout, done.stderr) if done.returncode else None

    def commands(self, text):
        """A console block's commands, each with the output lines shown after it."""
        out, command, shown, open_ = [], None, None, False
        for line in text.splitlines():
            if open_:
                command += "\n" + line
            elif line.startswith("$ "):
                if command is not None:
                    out.append((command, shown))
                command, shown = line[2:], []
            elif command is not None:
                shown.append(line)
                continue
            try:
                shlex.split(command)
                open_ = command.endswith("\\")
            except ValueError:
                open_ = True
        if command is not None:
            out.append((command, shown))
        return out

    def console(self, block, folder, commands=None):
        commands = commands if commands is not None else self.commands(block.text)
        if not commands:
            return "no $ command in it"
        script = ["set -e"]
        for i, (command, shown) in enumerate(commands):
            m = re.fullmatch(r"cat (\S+)", command)
            if m:
                with open(os.path.join(folder, m.group(1)), "w", encoding="utf-8") as f:
                    f.write("\n".join(shown) + "\n")
            command = re.sub(r"(?<![\w/])build/tools/norvex\b", self.norvex, command)
            command = re.sub(r"(?<![\w/])build/emulator/norvex-emu\b", self.emu, command)
            script += ["echo '@@example %d'" % i, command]
        if block.prelude == "serve":
            with Service(self.norvex, folder) as service:
                text = "\n".join(script).replace("127.0.0.1:8777", service.address).replace("/var/lib/norvex", folder)
                done = run(["bash", "-c", text], cwd=folder, env=self.env(folder))
        else:
            done = run(["bash", "-c", "\n".join(script)], cwd=folder, env=self.env(folder))
        printed = re.split(r"^@@example \d+\n", done.stdout, flags=re.M)[1:]
        if done.returncode or len(printed) != len(commands):
            return "command %d of %d ended with %d:\n%s%s" % (len(printed), len(commands), done.returncode,
                                                            done.stdout, done.stderr)
        for (command, shown), got in zip(commands, printed):
            fault = self.compare(shown[0] if shown else None, got)
            if fault:
                return "%s\n%s" % (command, fault)
        return None

    @staticmethod
    def compare(shown, got):
        if shown is None or shown.strip() == "...":
            return None
        try:
            want = json.loads(shown)
        except ValueError:
            want = None
        if isinstance(want, dict):
            try:
                answer = json.loads(got.splitlines()[0])
            except (ValueError, IndexError):
                return "printed no JSON object: " + got
            if set(answer) != set(want) or answer.get("ok") != want.get("ok"):
                return "shown %s, printed %s" % (shown, got)
            return None
        if shown not in got.splitlines():
            return "shown %r, printed:\n%s" % (shown, got)
        return None

    def sh(self, block, folder):
        checked = run(["bash", "-n"], input=block.text)
        if checked.returncode:
            return "bash -n: " + checked.stderr
        if block.prelude:
            return self.console(block, folder, [(block.text, [])])
        return None

    def json(self, block, folder):
        try:
            json.loads(block.text)
        except ValueError as e:
            return str(e)
        return None

    def yaml(self, block, folder):
        try:
            import yaml
        except ImportError:
            return None
        try:
            yaml.safe_load(block.text)
        except yaml.YAMLError as e:
            return str(e)
        return None

    def ini(self, block, folder):
        try:
            configparser.ConfigParser(strict=False).read_string(block.text)
        except configparser.Error as e:
            return str(e)
        return None


def main():
    source, norvex, emu, library, work = (os.path.abspath(a) for a in sys.argv[1:6])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    runner = Runner(source, norvex, emu, library, work)
    faults, ran = broken_links(source), {}
    for block in blocks(source):
        if block.language not in LANGUAGES:
            faults.append("%s: a block needs a language (text for an illustration)" % block)
            continue
        check = getattr(runner, block.language, None)
        if check is None:
            continue
        fault = check(block, runner.scratch())
        ran[block.language] = ran.get(block.language, 0) + 1
        print("%s: %s" % (block, "fault" if fault else "ok"), flush=True)
        if fault:
            faults.append("%s: %s" % (block, fault))
    print("examples checked: " + ", ".join("%d %s" % (n, l) for l, n in sorted(ran.items())))
    if faults:
        sys.exit("\n\n".join(faults))


if __name__ == "__main__":
    main()
