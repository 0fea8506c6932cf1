import os
import subprocess
import sys
import urllib.parse
import urllib.request

import pytest

# From the source tree unless the tests are run against the package installed in a virtual
# environment (bindings/python/test-package.sh).
if not os.environ.get("NORVEX_TEST_INSTALLED"):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


class Emulator:
    """norvex-emu on a pseudo-terminal for one test, its web console on a free port; its paper
    tape is read after it stops. script: lines run before it serves ("paper out", ...)."""

    def __init__(self, tmp_path, script=()):
        self.tape = tmp_path / "tape.txt"
        args = [os.environ["NORVEX_EMU"], "--tape", str(self.tape), "--http", "0"]
        for line in script:
            args += ["-e", line]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        self.device = self.process.stdout.readline().strip()
        self.console = self.process.stdout.readline().strip()
        assert self.device and self.console.startswith("http://"), "norvex-emu printed no device or console"

    def run(self, line):
        """One script line on the running emulator (paper in, a fault...), through its console."""
        request = urllib.request.Request(self.console.rstrip("/") + "/control/script",
                                         data=urllib.parse.urlencode({"line": line}).encode(),
                                         headers={"X-Norvex-Emu": "1"})
        with urllib.request.urlopen(request, timeout=20) as answer:
            assert answer.status == 200

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=20)
        return self.tape.read_text(encoding="utf-8") if self.tape.exists() else ""


@pytest.fixture
def start_emulator(tmp_path, monkeypatch):
    """Starts norvex-emu with script lines; every one started is stopped after the test."""
    # The log and the journal go to the test's folder, not beside the interpreter.
    monkeypatch.setenv("NORVEX_DATA_DIR", str(tmp_path))
    started = []

    def start(*script):
        started.append(Emulator(tmp_path, script))
        return started[-1]

    yield start
    for emu in started:
        emu.stop()


@pytest.fixture
def emulator(start_emulator):
    return start_emulator()


@pytest.fixture
def library():
    return os.environ["NORVEX_LIBRARY"]


@pytest.fixture(autouse=True)
def data_home(tmp_path, monkeypatch):
    """The user's data folder of each test in its own folder: a Driver given no data folder
    makes norvex/ there, never in the real home."""
    home = tmp_path / "data-home"
    monkeypatch.setenv("XDG_DATA_HOME", str(home))
    return home
