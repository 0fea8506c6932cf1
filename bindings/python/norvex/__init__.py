"""norvex for Python: the fiscal register library through ctypes.

The high-level Till rings receipts with Decimal money and answers with typed objects:

    import decimal
    import norvex

    with norvex.Till(device="/dev/ttyUSB0") as till:
        receipt = till.sale([norvex.Item("Хлеб", decimal.Decimal("45.50"))],
                            [norvex.Payment("cash", 50)])
        print(receipt.receipt_number, receipt.total, receipt.change)

The low-level Driver has one method per export of norvex.h, with the header's parameter names
and comments, texts as str and the header's constants as enums (Result, ReceiptType,
PaymentType); its arguments are checked before anything reaches the library.

A refusal raises a subclass of norvex.Error by its kind (PaperOut, ShiftExpired,
OutcomeUnknown, ...), with the library's result code, its text and the register's text.
"""
from ._driver import CP1251, OEM, DataFolderError, Driver, error_class, library_name, user_data_dir
from . import _errors, _exports
from ._error import Error
# The classes by kind, as generated from the table of error kinds: named here only through it.
from ._errors import *  # noqa: F401,F403
from ._exports import (BUFFER_SIZE, DATA_RESULTS, EREPORT_NUMBERS, EREPORT_PAYMENT_TYPE, EREPORT_X, EREPORT_X_EXTENDED,
                       EXPORTS, LAST_ERROR, NUMBER_OF_PAYMENT_TYPES, TEXT_MAX, VERSION, PaymentType, ReceiptType,
                       Result)
from ._kinds import PaymentKind, ReceiptKind
from ._till import Till
from ._values import CashMove, Item, Money, Payment, Receipt, Report, Status

__version__ = VERSION

# A list of names and the classes' list added to it, so that type checkers read both; a test
# holds it to the generated classes and the header's constants.
__all__ = ["Till", "Item", "Payment", "PaymentKind", "ReceiptKind", "Money", "Receipt", "Report", "CashMove", "Status",
           "Driver", "library_name", "error_class", "Error", "DataFolderError", "user_data_dir",
           "Result", "ReceiptType", "PaymentType", "EXPORTS", "DATA_RESULTS", "VERSION", "CP1251", "OEM",
           "LAST_ERROR", "TEXT_MAX", "BUFFER_SIZE", "NUMBER_OF_PAYMENT_TYPES",
           "EREPORT_X", "EREPORT_NUMBERS", "EREPORT_PAYMENT_TYPE", "EREPORT_X_EXTENDED"]
__all__ += _errors.__all__

# The header's other constants (the answer fields' numbers, the state bits) by their names.
globals().update({name: getattr(_exports, name) for name in _exports.CONSTANTS})
__all__ += [name for name in _exports.CONSTANTS if name not in __all__]
