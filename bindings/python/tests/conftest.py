import os
import subprocess
import sys

import pytest

# From the source tree unless the tests are run against the package installed in a virtual
# environment (bindings/python/test-package.sh).
if not os.environ.get("NORVEX_TEST_INSTALLED"):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


class Emulator:
    """norvex-emu on a pseudo-terminal for one test; its paper tape is read after it stops."""

    def __init__(self, tmp_path):
        self.tape = tmp_path / "tape.txt"
        self.process = subprocess.Popen([os.environ["NORVEX_EMU"], "--tape", str(self.tape)],
                                        stdout=subprocess.PIPE, text=True)
        self.device = self.process.stdout.readline().strip()
        assert self.device, "norvex-emu printed no device"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=20)
        return self.tape.read_text(encoding="utf-8") if self.tape.exists() else ""


@pytest.fixture
def emulator(tmp_path, monkeypatch):
    # The log and the journal go to the test's folder, not beside the interpreter.
    monkeypatch.setenv("NORVEX_DATA_DIR", str(tmp_path))
    emu = Emulator(tmp_path)
    yield emu
    emu.stop()


@pytest.fixture
def library():
    return os.environ["NORVEX_LIBRARY"]
