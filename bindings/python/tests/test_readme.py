"""The point-of-sale program of docs/python.md, run as a program against norvex-emu: a day at
the till with paper, and a paper-out caught as norvex.PaperOut without."""
import os
import re
import subprocess
import sys

import pytest

import norvex

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "docs", "python.md")


def program(tmp_path):
    """The first Python example of docs/python.md, the whole program its first sale runs, as a file."""
    with open(PAGE, encoding="utf-8") as f:
        section = f.read()
    path = tmp_path / "pos.py"
    path.write_text(re.search(r"^```python\n(.*?)^```", section, re.S | re.M).group(1), encoding="utf-8")
    return path


def run(tmp_path, emulator):
    env = dict(os.environ)
    if not os.environ.get("NORVEX_TEST_INSTALLED"):
        env["PYTHONPATH"] = os.path.dirname(os.path.dirname(norvex.__file__))
    done = subprocess.run([sys.executable, str(program(tmp_path)), emulator.device], env=env,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_the_readme_program_rings_a_day(emulator, tmp_path):
    out = run(tmp_path, emulator)
    # 2 x 45.50 and 89.90: 180.90; 100 by card, 80.90 due in cash of 100.00.
    assert "total 180.90 change 19.10" in out
    assert re.search(r"shift closed by document \d+", out)
    tape = emulator.stop()
    for printed in ("Хлеб", "ПЛАТ. КАРТОЙ", "ВНЕСЕНИЕ", "ВЫПЛАТА"):
        assert printed in tape


@pytest.mark.parametrize("script", [["paper out"]], ids=["paper out"])
def test_the_readme_program_catches_paper_out(start_emulator, tmp_path, script):
    emu = start_emulator(*script)
    assert run(tmp_path, emu).startswith("out of paper")
    assert "Хлеб" not in emu.stop()
