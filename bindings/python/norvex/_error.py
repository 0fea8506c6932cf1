"""The root of the exceptions: a call the library or the register refused. The classes by kind
(_errors.py) are generated from the table of error kinds, the same table as the HTTP service's
error codes."""
import re
from typing import ClassVar, Optional, Tuple

# The reasons a serial device does not open, as the library's text names them (norvex.h,
# "Device errors").
DEVICE_REASONS = ("missing", "not-permitted", "in-use", "not-a-terminal", "failed")
_DEVICE_TEXT = re.compile(r"([^:]*): (.*?): (%s): (.*)" % "|".join(re.escape(r) for r in DEVICE_REASONS), re.S)


def device_problem(device_text: str) -> Optional[Tuple[str, str, str]]:
    """The device path, the reason and the detail of the library's text for a device that did
    not open ("<result text>: <path>: <reason>: <detail>"); None for any other text."""
    m = _DEVICE_TEXT.fullmatch(device_text)
    return (m.group(2), m.group(3), m.group(4)) if m else None


class Error(Exception):
    """A call the library or the register refused.

    export: the export that failed; code: the library's result code; text: the result table's
    text of it; device_text: the register's or the driver's own text (GetErrorMessage), which
    tells the refusals of result 65535 apart; receipt_number: the number of the receipt a
    failed Till.sale or Till.refund had opened, else None. The class tells the kind (kind: the
    stable code the HTTP service answers with; retryable: the same call, repeated once the
    condition is gone, may succeed). For a serial device that did not open (DeviceUnavailable),
    path is the device, reason why ("missing", "not-permitted", "in-use", "not-a-terminal" or
    "failed") and detail what the system says and what to do; None for any other refusal.
    """

    kind: ClassVar[str] = ""
    retryable: ClassVar[bool] = False

    def __init__(self, export: str, code: int, text: str, device_text: str,
                 receipt_number: Optional[int] = None) -> None:
        super().__init__("%s: %d %s (%s)" % (export, code, text, device_text))
        self.export = export
        self.code = code
        self.text = text
        self.device_text = device_text
        self.receipt_number = receipt_number
        problem = device_problem(device_text)
        self.path: Optional[str] = problem[0] if problem else None
        self.reason: Optional[str] = problem[1] if problem else None
        self.detail: Optional[str] = problem[2] if problem else None
