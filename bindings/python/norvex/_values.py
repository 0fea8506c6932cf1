"""What the Till takes and answers: items and payments with exact decimal money, checked when
they are made, and the answers as frozen dataclasses."""
import re
import warnings
from dataclasses import dataclass
from datetime import datetime
from decimal import Decimal
from typing import Optional, Union

from ._exports import PaymentType
from ._kinds import PAYMENT_TYPES, PaymentKind

# Money and quantities: a Decimal, an int or a decimal text such as "45.50", in full units. A
# float is refused: 0.1 + 0.2 is not 0.3 in binary, and a till must not guess.
Money = Union[Decimal, int, str]

# The payment kinds (_kinds.py, from the one table of them) name the register's payment types 1
# ("НАЛИЧНЫМИ"), 2 ("КРЕДИТОМ") and 4 ("ПЛАТ. КАРТОЙ") as its payment table does by default.

# What the register keeps: two decimals of money, three of a quantity, ten digits.
MONEY_DECIMALS = 2
QUANTITY_DECIMALS = 3
MONEY_MAX = Decimal("99999999.99")
QUANTITY_MAX = Decimal("9999999.999")
KOPECK = Decimal("0.01")
# The code page of the Till's texts (the Driver's, OpenDLL's oemFlag being 0).
CODE_PAGE = "cp1251"
# The library registers every line in department 0: it has no call that sets another.
DEPARTMENT = 0

_DECIMAL_TEXT = re.compile(r"-?[0-9]+(\.[0-9]+)?\Z")


def decimal_of(value: object, what: str, decimals: int, most: Decimal) -> Decimal:
    """value as an exact Decimal of at most `decimals` decimals, 0 to `most`; TypeError for a
    float, a bool or another type, ValueError for the rest, each naming `what`."""
    if isinstance(value, (bool, float)) or not isinstance(value, (Decimal, int, str)):
        raise TypeError("%s must be a Decimal, an int or a decimal str, not %s" % (what, type(value).__name__))
    if isinstance(value, str):
        if not _DECIMAL_TEXT.match(value):
            raise ValueError("%s %r is not a decimal number such as '45.50'" % (what, value))
        number = Decimal(value)
    else:
        number = Decimal(value)
        if not number.is_finite():
            raise ValueError("%s is %s, not a number" % (what, number))
    if number < 0:
        raise ValueError("%s is negative: %s" % (what, number))
    if number > most:
        raise ValueError("%s is %s, above the register's %s" % (what, number, most))
    if number != number.quantize(Decimal(1).scaleb(-decimals)):
        raise ValueError("%s %s has more than %d decimals, which the register does not keep"
                         % (what, number, decimals))
    return number


def money(value: object, what: str) -> Decimal:
    return decimal_of(value, what, MONEY_DECIMALS, MONEY_MAX)


@dataclass(frozen=True, init=False)
class Item:
    """A line of a receipt: name, price and quantity (Money in full units: 45.50 is forty-five
    fifty, a quantity of 1.5 is one and a half), department 0. Checked when made: a price or
    quantity that is a float or a bool raises TypeError; a negative one, one with more decimals
    than the register keeps (2 for the price, 3 for the quantity), a quantity of 0, a line worth
    less than a kopeck, another department or a name that code page 1251 cannot hold raises
    ValueError (UnicodeEncodeError for the name)."""

    name: str
    price: Decimal
    quantity: Decimal
    department: int

    def __init__(self, name: str, price: Money, quantity: Money = 1, department: int = 0) -> None:
        if not isinstance(name, str):
            raise TypeError("the item's name must be str, not %s" % type(name).__name__)
        try:
            name.encode(CODE_PAGE)
        except UnicodeEncodeError as e:
            raise UnicodeEncodeError(e.encoding, e.object, e.start, e.end,
                                     "the item's name: not in code page 1251, which the register prints") from None
        price_ = money(price, "the price of %r" % name)
        quantity_ = decimal_of(quantity, "the quantity of %r" % name, QUANTITY_DECIMALS, QUANTITY_MAX)
        if quantity_ == 0:
            raise ValueError("the quantity of %r is 0" % name)
        if price_ * quantity_ < KOPECK:
            raise ValueError("%r is worth %s, less than a kopeck" % (name, price_ * quantity_))
        if isinstance(department, bool) or not isinstance(department, int):
            raise TypeError("the department of %r must be int, not %s" % (name, type(department).__name__))
        if department != DEPARTMENT:
            raise ValueError("the department of %r is %d: the library registers every line in department %d"
                             % (name, department, DEPARTMENT))
        object.__setattr__(self, "name", name)
        object.__setattr__(self, "price", price_)
        object.__setattr__(self, "quantity", quantity_)
        object.__setattr__(self, "department", department)

    @property
    def value(self) -> Decimal:
        """Price times quantity, exact (the register rounds it to kopecks)."""
        return self.price * self.quantity


@dataclass(frozen=True, init=False)
class Payment:
    """A payment of a receipt: kind "cash", "credit" or "card" (as the register's payment table
    names them by default, and the HTTP service takes them), or the API's payment type 0 to 3
    (0 cash, 1 credit, 3 card; 2 is taken as 3, the card), kept as its name; amount (Money in
    full units, above 0). A cash payment above what is due gives change; the others must not
    exceed it."""

    kind: PaymentKind
    amount: Decimal

    def __init__(self, kind: Union[PaymentKind, PaymentType, int], amount: Money) -> None:
        name: object = kind
        if isinstance(kind, int) and not isinstance(kind, bool):
            taken = PaymentType.CARD if kind == PaymentType.TAKEN_AS_CARD else kind
            name = next((n for n, t in PAYMENT_TYPES.items() if t == taken), None)
            if name is None:
                raise ValueError("the payment type %d is none of 0 to 3" % kind)
        if name not in PAYMENT_TYPES:
            raise ValueError("the payment kind %r is none of %s" % (name, ", ".join(PAYMENT_TYPES)))
        amount_ = money(amount, "the %s payment" % name)
        if amount_ == 0:
            raise ValueError("the %s payment is 0" % name)
        object.__setattr__(self, "kind", name)
        object.__setattr__(self, "amount", amount_)

    @property
    def payment_type(self) -> PaymentType:
        return PAYMENT_TYPES[self.kind]


@dataclass(frozen=True)
class Receipt:
    """A printed receipt: its number, the document number (None when the register did not
    tell it after printing), the total and the change as the register computed them, and
    this computer's time when the register said it was printed; named as the HTTP service's
    answer names them (receiptNumber, document, printedAt)."""

    receipt_number: int
    document: Optional[int]
    total: Decimal
    change: Decimal
    printed_at: datetime

    @property
    def number(self) -> int:
        """Deprecated: the earlier name of receipt_number, kept for this version."""
        warnings.warn("Receipt.number is deprecated: use Receipt.receipt_number", DeprecationWarning, stacklevel=2)
        return self.receipt_number


@dataclass(frozen=True)
class Report:
    """A printed X or Z report: its document number (None when the register did not tell it)."""

    document: Optional[int]


@dataclass(frozen=True)
class CashMove:
    """Cash put into or taken out of the drawer: the document number (None when the register
    did not tell it), the amount and the cash in the drawer after the move."""

    document: Optional[int]
    amount: Decimal
    drawer: Decimal


@dataclass(frozen=True)
class Status:
    """The register's state: whether the shift is open, the last receipt's and the last
    document's numbers (None when the register does not tell them), the cash in the drawer, the register's clock
    (its own local time, None when it cannot be read) and its factory number."""

    shift_open: bool
    receipt: Optional[int]
    document: Optional[int]
    cash: Decimal
    clock: Optional[datetime]
    serial_number: str
