"""ctypes binding of the norvex library: one method per export, texts as str.

    with norvex.Driver(library="/path/libnorvex.so", device="/dev/ttyUSB0") as kkm:
        kkm.XReport()

A non-zero result code is raised as norvex.Error (.code, .text from the result table,
.device_text from the register or driver).
"""
import ctypes
import os
import sys

from ._exports import DATA_RESULTS, EXPORTS, Exports

__all__ = ["Driver", "Error", "EXPORTS"]

ENCODING = "cp1251"
# Longest text an export hands back (32001 bytes) and its zero byte.
BUFFER_SIZE = 32002
_CTYPES = {"int32_t": ctypes.c_int32, "int8_t": ctypes.c_int8, "uint8_t": ctypes.c_uint8,
           "uint16_t": ctypes.c_uint16, "double": ctypes.c_double, "const char*": ctypes.c_char_p,
           "char*": ctypes.c_char_p}


class Error(Exception):
    """A non-zero result code of an export."""

    def __init__(self, export, code, text, device_text):
        super().__init__("%s: %d %s (%s)" % (export, code, text, device_text))
        self.export = export
        self.code = code
        self.text = text
        self.device_text = device_text


def _load(path):
    # 32-bit Windows exports use stdcall; elsewhere the C convention.
    loader = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL
    lib = loader(path)
    for name, (result, params) in EXPORTS.items():
        fn = getattr(lib, name)
        fn.restype = _CTYPES[result]
        fn.argtypes = [_CTYPES[p] for p in params]
    return lib


class Driver(Exports):
    """The library bound to one register: OpenDLL on enter, CloseDLL on exit."""

    def __init__(self, library=None, device=None, port=1, password="0", admin="Admin"):
        if device:
            os.environ["NORVEX_TTY"] = device
        self._lib = _load(library or os.environ.get("NORVEX_LIBRARY", "libnorvex.so"))
        self._port, self._password, self._admin = port, password, admin

    def __enter__(self):
        self.OpenDLL(self._admin, self._password, "COM%d" % self._port, 0)
        return self

    def __exit__(self, *exc):
        self._lib.CloseDLL()
        return False

    def error_texts(self, code):
        """The result table's text of code and the last error's own text."""
        buf = ctypes.create_string_buffer(BUFFER_SIZE)
        text = self._lib.GetErrorMessageNo(buf, code & 0xFFFF).decode(ENCODING)
        device = self._lib.GetErrorMessage(buf).decode(ENCODING)
        return text, device

    def _call(self, name, *args):
        result, params = EXPORTS[name]
        given = iter(args)
        buffers, values = [], []
        for p in params:
            if p == "char*":
                buffers.append(ctypes.create_string_buffer(BUFFER_SIZE))
                values.append(buffers[-1])
            elif p == "const char*":
                values.append(str(next(given)).encode(ENCODING, errors="replace"))
            else:
                values.append(int(next(given)))
        r = getattr(self._lib, name)(*values)
        if result == "char*":
            return (r or b"").decode(ENCODING)
        if result == "int32_t" and name not in DATA_RESULTS and r != 0:
            raise Error(name, r, *self.error_texts(r))
        return r
