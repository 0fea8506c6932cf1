"""The root of the exceptions: a call the library or the register refused. The classes by kind
(_errors.py) are generated from the table of error kinds, the same table as the HTTP service's
error codes."""
from typing import ClassVar, Optional


class Error(Exception):
    """A call the library or the register refused.

    export: the export that failed; code: the library's result code; text: the result table's
    text of it; device_text: the register's or the driver's own text (GetErrorMessage), which
    tells the refusals of result 65535 apart; receipt_number: the number of the receipt a
    failed Till.sale or Till.refund had opened, else None. The class tells the kind (kind: the
    stable code the HTTP service answers with; retryable: the same call, repeated once the
    condition is gone, may succeed).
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
