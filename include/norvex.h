/*
 * norvex.h - the Norvex API: the 242 functions that the library exports.
 *
 * Load libnorvex.so (Linux) or Norvex.dll (Windows) and call these functions from one
 * thread at a time. All of them work on the one driver object inside the library.
 *
 * Conventions
 *   - On 32-bit Windows every function is __stdcall and exported by its plain name.
 *     Each argument takes one 4-byte slot; the callee removes 4 bytes per argument, so a
 *     prototype with another number of arguments corrupts the caller's stack.
 *   - Result codes: 0 is success, anything else is a code of the API result table; read
 *     its text with GetErrorMessageNo and the underlying device text with
 *     GetErrorMessage. Every operation called before OpenDLL (or after CloseDLL) returns
 *     NORVEX_ERR_NOT_OPENED (177, "DLL не подключена") and touches no device.
 *   - Texts are zero-terminated and in code page 1251, or in the OEM code page when
 *     OpenDLL was called with a non-zero oemFlag. Null text pointers read as "".
 *   - Money passed as an integer is in minor units (12345 is 123.45); money passed as
 *     text is in full units ("123.45" or "123,45", blanks around allowed). Quantities are
 *     in thousandths (1500 is 1.5). Negative amounts and quantities, texts that are not
 *     such a number, and values beyond the register's ten digits are refused before
 *     anything is sent: the result is 65535 and GetErrorMessage names the argument.
 *   - Byte arguments use only their low 8 bits, 16-bit arguments their low 16 bits.
 *   - Functions that fill a caller's buffer write at most NORVEX_TEXT_MAX (32001) bytes
 *     and then a zero byte, so the buffer needs NORVEX_BUFFER_SIZE (32002) bytes for the
 *     longest text; a null buffer is left
 *     alone. They return the buffer pointer.
 *   - Arguments named unusedN are accepted and ignored.
 *   - Lost answers: when the register's answer to a command that changes its fiscal
 *     state is lost after the register took the command (marked "settled" below), the
 *     call asks the register's counters whether it was performed. Performed: the result
 *     is 0 and the answer fields are those of a clean call. Not performed: 22
 *     (NORVEX_ERR_NO_ANSWER); calling again records the operation once. Unknown (the
 *     register cannot be reached, or its counters do not tell): 22, and the log says
 *     "outcome unknown" at level 2; see "Lost answers" in docs/c-api.md before calling
 *     again. A block sent and never acknowledged counts as taken: the register
 *     acknowledges a block before it acts on it, and the acknowledgement can be lost.
 *     Once the register took (or may have taken) such a command, any later failure of
 *     the line in the same call is 22 too (a read after it, its next step): something
 *     was done. 62561 (NORVEX_ERR_SEND_TIMEOUT) comes only when nothing of the call that
 *     changes the register's fiscal state reached it (a read, a print or a setting may
 *     have): calling again records nothing twice.
 *   - Device errors: when OpenDLL or OpenDLLPlus cannot open the serial device, the result
 *     is 61442 (NORVEX_ERR_PORT_NOT_FOUND), or 61445 (NORVEX_ERR_PORT_BUSY) for a device
 *     another process holds, and GetErrorMessage says which device and why in this form,
 *     kept as it is for programs that read it:
 *         <the result's text>: <device path>: <reason>: <detail for people>
 *     reason being one of missing (no such device), not-permitted (the device's owner,
 *     group and mode, and the group to join when joining it would help), in-use (the
 *     holding process's pid where the system tells it), not-a-terminal (not a serial
 *     device) and failed (the system's reason), for example
 *         Порт не найден: /dev/ttyUSB0: not-permitted: owner root, group dialout, mode
 *         0660; join its group dialout (adduser pos dialout), then log in again
 *         Порт занят: /dev/ttyUSB0: in-use: held by process 4242
 *     (one line each). The path is the device's as the library names it (NORVEX_TTY's, or
 *     /dev/ttyS<n-1> for "COMn"); the text stays within NORVEX_TEXT_MAX.
 */
#ifndef NORVEX_H
#define NORVEX_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define NORVEX_API __stdcall
#else
#define NORVEX_API
#endif

/* ---- Numbers the functions take and return --------------------------------------- */

/* Result codes: a few rows of the result table; GetErrorMessageNo gives the text of any. */
#define NORVEX_OK                    0      /* "Ошибок нет. Счетчики обновлены" */
#define NORVEX_ERR_NO_SUCH_COMMAND   6      /* "Нет команды с таким номером" (also a receipt
                                               type that is not supported) */
#define NORVEX_ERR_NO_ANSWER         22     /* "Таймаут при печати": the register took a
                                               command of the call and the line failed after
                                               it (its answer, or a later step) */
#define NORVEX_ERR_NOT_OPENED        177    /* "DLL не подключена" */
#define NORVEX_ERR_ALREADY_OPENED    178    /* "Повторное подключение DLL" */
#define NORVEX_ERR_DOC_NOT_OPEN      179    /* "ПФ Документ не открыт" */
#define NORVEX_ERR_DOC_ALREADY_OPEN  180    /* "ПФ Документ уже открыт" */
#define NORVEX_ERR_PORT_NOT_FOUND    61442  /* 0xF002 "Порт не найден": the device did not open;
                                               GetErrorMessage says which and why (see
                                               "Device errors" above) */
#define NORVEX_ERR_PORT_BUSY         61445  /* 0xF005 "Порт занят": another process holds the
                                               device (GetErrorMessage: "... : in-use: ...") */
#define NORVEX_ERR_SEND_TIMEOUT      62561  /* 0xF461 "Таймаут передачи": the line failed
                                               before any command of the call that changes
                                               the register's fiscal state reached it */
#define NORVEX_ERR_OTHER             65535  /* an error without a row of its own: read
                                               GetErrorMessage for the device's text */
/* The code for GetErrorMessageNo that asks for the last error's own description. */
#define NORVEX_LAST_ERROR            65535

/* The longest text a function writes into a caller's buffer, and the size of a buffer that
 * holds it with its zero byte. */
#define NORVEX_TEXT_MAX              32001
#define NORVEX_BUFFER_SIZE           32002

/* Receipt types of StartReceipt and OpenFiscalDoc. Type 2 opens a sale return like 1;
 * type 3 and types above 5 are refused with NORVEX_ERR_NO_SUCH_COMMAND. */
#define NORVEX_RECEIPT_SALE             0
#define NORVEX_RECEIPT_SALE_RETURN      1
#define NORVEX_RECEIPT_PURCHASE         4
#define NORVEX_RECEIPT_PURCHASE_RETURN  5

/* Payment types of TenderReceipt and OpenFiscalDoc, counted from 0: 0, 1 and 3 are the
 * register's payment types 1, 2 and 4, named as its payment table names them by default
 * ("НАЛИЧНЫМИ", "КРЕДИТОМ", "ПЛАТ. КАРТОЙ"); 2 is taken as 3. The register's type 3 cannot
 * be paid with. */
#define NORVEX_PAYMENT_CASH             0
#define NORVEX_PAYMENT_CREDIT           1
#define NORVEX_PAYMENT_TAKEN_AS_CARD    2
#define NORVEX_PAYMENT_CARD             3
/* The earlier names of the same types. */
#define NORVEX_PAYMENT_REGISTER_TYPE2   NORVEX_PAYMENT_CREDIT
#define NORVEX_PAYMENT_TAKEN_AS_TYPE4   NORVEX_PAYMENT_TAKEN_AS_CARD
#define NORVEX_PAYMENT_REGISTER_TYPE4   NORVEX_PAYMENT_CARD
#define NORVEX_NUMBER_OF_PAYMENT_TYPES  4      /* the payment types are 0 to 3 */

/* Commands of GetEReport. */
#define NORVEX_EREPORT_X                0x34   /* the X totals, as GetMony */
#define NORVEX_EREPORT_NUMBERS          0x35   /* the last numbers, as GetNumbers */
#define NORVEX_EREPORT_PAYMENT_TYPE     0x36   /* one payment type's totals, in the answer fields
                                                  NORVEX_FIELD_PAY_TYPE_TOTALS_... */
#define NORVEX_EREPORT_X_EXTENDED       0x37   /* every payment type's totals added up, in the
                                                  fields NORVEX_FIELD_SHIFT_TOTALS_EXTENDED_... */

/* Answer field 2 (NORVEX_FIELD_STATUS_STATE) as GetFldWord reads it: its bits. */
#define NORVEX_STATE_SHIFT_OPEN         0x0800 /* the register's shift is open */
#define NORVEX_STATE_NO_SESSION         0x0100 /* StartSeans was not called since OpenDLL */
#define NORVEX_STATE_DOCUMENT_OPEN      0x0003 /* a fiscal document is being assembled */

/* Status bytes as GetStatusNum reads them: the byte that tells the paper, and its bit. */
#define NORVEX_STATUS_PAPER_BYTE        3
#define NORVEX_STATUS_PAPER_OUT         0x20   /* bit 5: set while the register has no paper */

/* ---- Answer fields: written by tests/answer_fields.py --write from adapter/AnswerFields.def. */
/* Where an operation leaves what it read: the field numbers of GetFld... Fields 0 to 4 are
 * every answer's; amounts are decimal text, numbers hexadecimal digits low byte first. */
/* GetStatus, GetStatusPlus and every answer's first five fields */
#define NORVEX_FIELD_STATUS_CODE                     0   /* the command code of the answer, two hexadecimal digits */
#define NORVEX_FIELD_STATUS_SERIAL                   1   /* 80 when the register's factory number is set, else 00 */
#define NORVEX_FIELD_STATUS_STATE                    2   /* the shift and document state: NORVEX_STATE_SHIFT_OPEN, NORVEX_STATE_NO_SESSION, NORVEX_STATE_DOCUMENT_OPEN */
#define NORVEX_FIELD_STATUS_RESULT                   3   /* the result code of the status query, low byte first */
#define NORVEX_FIELD_STATUS_BYTES                    4   /* status bytes 2 to 6 (GetStatusNum), two hexadecimal digits each */
/* OpenDLL, OpenDLLPlus opened only to read */
#define NORVEX_FIELD_IDENTITY_MODEL                  5   /* the register's model byte, two hexadecimal digits */
#define NORVEX_FIELD_IDENTITY_MODEL_NAME             6   /* the library's name for the model, empty when it has none */
#define NORVEX_FIELD_IDENTITY_DEVICE_NAME            7   /* the register's own name for itself */
#define NORVEX_FIELD_IDENTITY_SERIAL                 8   /* the factory number as the register tells it */
#define NORVEX_FIELD_IDENTITY_FISCAL                 9   /* 01 when the register is fiscal, else 00 */
#define NORVEX_FIELD_IDENTITY_SHIFT_OPEN             10  /* 01 when its shift is open, else 00 */
#define NORVEX_FIELD_IDENTITY_RECEIPT_OPEN           11  /* 01 when a receipt is open in it, else 00 */
#define NORVEX_FIELD_IDENTITY_SPEED                  12  /* the line's speed the register answered at, in baud */
/* StartReceipt, StartReceiptPlus */
#define NORVEX_FIELD_START_RECEIPT_NUMBER            5   /* the receipt's number, low byte first */
/* ItemReceipt and its variants */
#define NORVEX_FIELD_ITEM_RECEIPT_PRICE              5   /* the item's price, an amount */
#define NORVEX_FIELD_ITEM_RECEIPT_TOTAL              6   /* the receipt's total after the item, an amount */
/* TenderReceipt and its variants */
#define NORVEX_FIELD_TENDER_RECEIPT_REMAINDER        5   /* what remains to be paid, an amount */
#define NORVEX_FIELD_TENDER_RECEIPT_CHANGE           6   /* the change, an amount */
/* ComissionReceipt and its variants */
#define NORVEX_FIELD_COMISSION_RECEIPT_TOTAL         7   /* the receipt's total after the discount or surcharge, an amount */
/* ToCash and its variants */
#define NORVEX_FIELD_TO_CASH_DRAWER_BEFORE           5   /* the cash in the drawer before the move, an amount */
#define NORVEX_FIELD_TO_CASH_DRAWER_AFTER            6   /* the cash in the drawer after the move, an amount */
/* FromCash and its variants */
#define NORVEX_FIELD_FROM_CASH_DRAWER_BEFORE         5   /* the cash in the drawer before the move, an amount */
#define NORVEX_FIELD_FROM_CASH_DRAWER_AFTER          6   /* the cash in the drawer after the move, an amount */
/* PrintFiscalReceipt and the other closes of a fiscal document */
#define NORVEX_FIELD_FISCAL_DOC_NUMBER               5   /* the receipt's number, low byte first */
/* GetMony, GetEReport 0x34 */
#define NORVEX_FIELD_SHIFT_TOTALS_SALE_CASH          5   /* sales paid in cash, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_RETURN_CASH        6   /* sale returns paid in cash, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_PURCHASE_CASH      9   /* purchases paid in cash, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_PURCHASE_RETURN_CASH 10  /* purchase returns paid in cash, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_SALE_CREDIT        11  /* sales paid on credit, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_RETURN_CREDIT      12  /* sale returns paid on credit, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_SALE_CARD          13  /* sales paid by card, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_RETURN_CARD        14  /* sale returns paid by card, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_SALES              15  /* sales of the three payment types, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_RETURNS            17  /* sale returns of the three payment types, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_CASH_IN            21  /* the shift's cash in, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_CASH_OUT           22  /* the shift's cash out, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_DRAWER             23  /* the cash in the drawer, an amount */
/* GetNumbers, GetEReport 0x35 */
#define NORVEX_FIELD_NUMBERS_RECEIPT                 5   /* the last receipt's number, low byte first */
#define NORVEX_FIELD_NUMBERS_DOCUMENT                6   /* the last document's number, low byte first */
#define NORVEX_FIELD_NUMBERS_RESERVED                7   /* 0000 */
/* GetEReport 0x36 */
#define NORVEX_FIELD_PAY_TYPE_TOTALS_SALES           5   /* sales of the payment type, an amount */
#define NORVEX_FIELD_PAY_TYPE_TOTALS_RETURNS         6   /* sale returns of the payment type, an amount */
#define NORVEX_FIELD_PAY_TYPE_TOTALS_PURCHASES       9   /* purchases of the payment type, an amount */
#define NORVEX_FIELD_PAY_TYPE_TOTALS_PURCHASE_RETURNS 10  /* purchase returns of the payment type, an amount */
/* GetEReport 0x37 */
#define NORVEX_FIELD_SHIFT_TOTALS_EXTENDED_SALES     5   /* sales of every payment type, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_EXTENDED_RETURNS   6   /* sale returns of every payment type, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_EXTENDED_PURCHASES 9   /* purchases of every payment type, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_EXTENDED_PURCHASE_RETURNS 10  /* purchase returns of every payment type, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_EXTENDED_CASH_IN   17  /* the shift's cash in, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_EXTENDED_CASH_OUT  18  /* the shift's cash out, an amount */
#define NORVEX_FIELD_SHIFT_TOTALS_EXTENDED_DRAWER    19  /* the cash in the drawer, an amount */
/* GetResource */
#define NORVEX_FIELD_RESOURCES_FISCAL_MEMORY         5   /* the fiscal memory's resource, two hexadecimal digits */
#define NORVEX_FIELD_RESOURCES_REPORTS               6   /* the reports' resource, low byte first */
#define NORVEX_FIELD_RESOURCES_LAST_SHIFT            7   /* the last closed shift's number, low byte first */
#define NORVEX_FIELD_RESOURCES_SHIFT_DATE            8   /* DDMMYY of the day before the open shift's opening, 000000 when none is open */
#define NORVEX_FIELD_RESOURCES_SHIFT_TIME            9   /* HHMM of the open shift's opening, 0000 when none is open */
/* GetDate */
#define NORVEX_FIELD_CLOCK_DATE                      5   /* the register's date, DDMMYY */
#define NORVEX_FIELD_CLOCK_TIME                      6   /* the register's time, HHMM */
/* GetParamDoc */
#define NORVEX_FIELD_PARAM_DOC_RESERVED1             5   /* 0000 */
#define NORVEX_FIELD_PARAM_DOC_RESERVED2             6   /* 0000 */
#define NORVEX_FIELD_PARAM_DOC_RESERVED3             7   /* 0000 */
/* GetSerialNum */
#define NORVEX_FIELD_SERIAL_NUMBER_DIGITS            5   /* the register's factory number, eleven digits */
/* GetFiscalNums */
#define NORVEX_FIELD_FISCAL_NUMS_DEVICE_NAME         5   /* the register's name, sixteen characters */
#define NORVEX_FIELD_FISCAL_NUMS_VERSION             6   /* the register's version, sixteen characters */
#define NORVEX_FIELD_FISCAL_NUMS_SERIAL              7   /* the factory number, eleven characters */
#define NORVEX_FIELD_FISCAL_NUMS_MACHINE_NUMBER      8   /* the machine number, ten characters */
#define NORVEX_FIELD_FISCAL_NUMS_INN                 9   /* the taxpayer number, twelve characters */
#define NORVEX_FIELD_FISCAL_NUMS_EKLZ_NUMBER         11  /* the EKLZ's number, ten characters */
/* ---- End of the answer fields. */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Last error -------------------------------------------------------------------
 * The library keeps the error of the most recent call, including a call refused
 * because the library is not opened. These three never need OpenDLL. */

/* Result code of the last error (0 when the last call succeeded). */
int32_t NORVEX_API GetLastDllError(void);
/* Writes the description of the last error as the device or driver gave it. */
char* NORVEX_API GetErrorMessage(char* buffer);
/* Writes the text of result code `code`; 65535 means the last error, as GetErrorMessage. */
char* NORVEX_API GetErrorMessageNo(char* buffer, uint16_t code);

/* ---- Connection and service -------------------------------------------------------- */

/* Opens the register on port "COMn" (the NORVEX_COM environment variable overrides n),
 * stores adminName in the register and uses accessPassword for every command. A
 * non-zero oemFlag makes every later text, in and out, use the OEM code page. While
 * opened, a second call returns 178 and changes nothing. A receipt left open in the
 * register is cancelled: a receipt cannot span two OpenDLL ... CloseDLL sessions.
 *
 * Opening only to read: with the environment variable NORVEX_READ_ONLY set to 1 when OpenDLL
 * is called, the library opens the line and only reads: it stores no name, programs no
 * setting, cancels no receipt and makes no journal. It asks the register's state first and
 * gives up on a line where nothing answers sooner (each line request waits 200 ms, not
 * 500): the result is then 62561 (NORVEX_ERR_SEND_TIMEOUT) and the library is not opened.
 * Once the register answered, the library is opened, whatever the reads after it say (a
 * non-zero result then still leaves it opened: CloseDLL returns 0), and the answer fields
 * are the NORVEX_FIELD_IDENTITY_... ones: the model, the library's name for it, the
 * register's own name, its factory number, whether it is fiscal, whether its shift and a
 * receipt are open, and the speed it answered at. While opened so, every call that would
 * send the register anything but a pure read is refused with 13 before that command goes
 * out (the reads it made first, such as a state query, went out); GetErrorMessage says which command and that the library is opened only to read.
 * CloseDLL ends the mode; the next OpenDLL reads the variable again. norvex detect looks
 * at registers so. */
int32_t NORVEX_API OpenDLL(const char* adminName, const char* accessPassword, const char* port,
                           int32_t oemFlag);
/* As OpenDLL, with the host-side baud rate as text ("" keeps the previous one). */
int32_t NORVEX_API OpenDLLPlus(const char* adminName, const char* accessPassword, const char* port,
                               const char* baudRate, int32_t oemFlag);
/* Closes the port; OpenDLL opens it again. */
int32_t NORVEX_API CloseDLL(void);
/* Renames the system administrator stored in the register. */
int32_t NORVEX_API ChangeOpName(const char* name);
/* Changes the access password stored in the register to one to four decimal digits
 * (anything else is refused before it is written); the connection goes on with it. */
int32_t NORVEX_API SetPassword(const char* password);
/* Sets the register's own port speed ("1200" ... "115200"; 19200 and unknown texts select
 * 4800). The host side keeps its speed. */
int32_t NORVEX_API SetInterfaceParam(const char* rate, int32_t unused2, int32_t unused3);
int32_t NORVEX_API ChangeBaudrate(const char* rate);
/* Opens the cash drawer. */
int32_t NORVEX_API CashDriverOpen(void);
/* Writes "1.1.6.204" and a zero byte: the buffer must hold 10 bytes. Before OpenDLL the
 * buffer is left alone. */
char* NORVEX_API GetDllVer(char* buffer);
/* Writes the text as one line of the diagnostic log; returns 0. */
int32_t NORVEX_API ExceptToLog(const char* text);

/* ---- Receipts --------------------------------------------------------------------- */

/* Prints the header and opens a receipt of the given type: NORVEX_RECEIPT_SALE (0), a sale
 * return (1 or 2), a purchase (4) or a purchase return (5); 3 and above 5 give 6.
 * Settled: performed when a receipt of the type is open where none was. */
int32_t NORVEX_API StartReceipt(uint8_t receiptType, int32_t unused2, int32_t unused3, int32_t unused4,
                                int32_t unused5);
int32_t NORVEX_API StartReceiptPlus(uint8_t receiptType, int32_t unused2, int32_t unused3,
                                    int32_t unused4, int32_t unused5, int32_t unused6);
/* Registers an item: price in minor units, quantity in thousandths (1500 is 1.5).
 * Settled, as every ItemReceipt: performed when the receipt total moved (an item worth
 * less than a kopeck stays unknown). */
int32_t NORVEX_API ItemReceipt(const char* name, int32_t unused2, int32_t unused3, int32_t unused4,
                               int32_t price, int32_t quantity, int32_t unused7);
/* As ItemReceipt with a remark for the log; the quantity keeps whole units only
 * (1500 registers 1). */
int32_t NORVEX_API ItemReceiptPlus(const char* name, int32_t unused2, int32_t unused3, int32_t unused4,
                                   const char* remark, int32_t price, int32_t quantity, int32_t unused8);
/* Price as text in full units ("10.50"), quantity in thousandths. */
int32_t NORVEX_API ItemReceiptEx(const char* name, int32_t unused2, int32_t unused3, int32_t unused4,
                                 const char* remark, const char* price, int32_t quantity, int32_t unused8);
/* Price as text in full units, quantity as text in thousandths ("2000" is 2). */
int32_t NORVEX_API ItemReceiptExx(const char* name, int32_t unused2, int32_t unused3, int32_t unused4,
                                  const char* remark, const char* price, const char* quantity,
                                  int32_t unused8);
/* Payment of the given type (NORVEX_PAYMENT_...; type 2 is taken as type 3). Amount in
 * minor units; a cash payment above the remainder gives change. Settled, as every
 * TenderReceipt: performed when what was paid grew by the amount; the remainder and
 * change fields then come from the receipt's totals (the same figures). */
int32_t NORVEX_API TenderReceipt(uint8_t paymentType, int32_t amount, int32_t unused3);
int32_t NORVEX_API TenderReceiptPlus(uint8_t paymentType, int32_t amount, int32_t unused3,
                                     const char* remark);
/* Amount as text in full units. */
int32_t NORVEX_API TenderReceiptEx(uint8_t paymentType, const char* amount, int32_t unused3,
                                   const char* remark);
/* Discount or surcharge of the given kind, amount in minor units. Settled, as every
 * ComissionReceipt: performed when the receipt total moved. */
int32_t NORVEX_API ComissionReceipt(uint8_t kind, int32_t unused2, int32_t amount);
int32_t NORVEX_API ComissionReceiptPlus(uint8_t kind, int32_t unused2, int32_t amount, const char* remark);
/* Amount as text in full units. */
int32_t NORVEX_API ComissionReceiptEx(uint8_t kind, int32_t unused2, const char* amount, const char* remark);
int32_t NORVEX_API ComissionReceiptExx(uint8_t kind, int32_t unused2, const char* amount, const char* remark);
/* Prints a barcode inside the receipt: type 0 UPC-A, 2 EAN-13, 3 EAN-8, 4 Code 39. Any
 * other type prints nothing and returns 0. */
int32_t NORVEX_API BarcodeReceipt(uint8_t barcodeType, uint8_t printText, int32_t unused3, uint8_t height,
                                  int32_t unused5, const char* data);
/* Prints one line of text. */
int32_t NORVEX_API CommentReceipt(const char* text);
/* Pays what is still due in cash and closes the receipt. Settled: performed when no
 * receipt is open and the receipt and document numbers moved on. */
int32_t NORVEX_API CloseReceipt(void);
/* Settled: performed when no receipt is open where one was. */
int32_t NORVEX_API CancelReceipt(void);

/* Cash into the drawer, amount in minor units. Settled, as every cash move: performed when
 * the shift's cash in (out) grew by the amount; an amount of 0 stays unknown. */
int32_t NORVEX_API ToCash(int32_t amount);
/* As ToCash with a text printed ahead of the move; the text must fit one command, 110
 * characters: a longer one is refused before anything is printed. */
int32_t NORVEX_API ToCashPlus(int32_t amount, const char* text);
int32_t NORVEX_API ToCashEx(const char* amount, const char* text);  /* amount in full units */
/* Cash out of the drawer, amount in minor units. */
int32_t NORVEX_API FromCash(int32_t amount);
/* As FromCash with a text printed ahead of the move, as ToCashPlus. */
int32_t NORVEX_API FromCashPlus(int32_t amount, const char* text);
int32_t NORVEX_API FromCashEx(const char* amount, const char* text);  /* amount in full units */

/* Non-fiscal text receipt: header, lines, footer. LinesReceiptNF prints its ten lines in
 * order (empty ones too) and stops at the first that fails. */
int32_t NORVEX_API StartReceiptNF(void);
int32_t NORVEX_API LineReceiptNF(const char* text);
int32_t NORVEX_API LinesReceiptNF(const char* line1, const char* line2, const char* line3,
                                  const char* line4, const char* line5, const char* line6,
                                  const char* line7, const char* line8, const char* line9,
                                  const char* line10);
int32_t NORVEX_API CloseReceiptNF(void);

/* ---- Fiscal documents laid out by the caller ------------------------------------------
 * Open, place fields at (row, column, font attribute), then print or close. Opening
 * while one is open returns 180; adding or closing with none open returns 179. The
 * payment type is adjusted as for TenderReceipt, and becomes 0 for receipt types 4
 * and 5. The total is in hundredths. */
int32_t NORVEX_API OpenFiscalDoc(uint8_t receiptType, uint8_t paymentType, int32_t unused3,
                                 uint8_t copies, int32_t unused5, int32_t unused6, int32_t unused7,
                                 int32_t unused8, int32_t unused9, int32_t total);
int32_t NORVEX_API OpenFiscalDoc77(uint8_t receiptType, uint8_t paymentType, int32_t unused3,
                                   uint8_t copies, int32_t unused5, int32_t unused6, int32_t unused7,
                                   int32_t unused8, int32_t unused9, int32_t total);
/* Total as text, also in hundredths ("12345" is 123.45). */
int32_t NORVEX_API OpenFiscalDocEx(uint8_t receiptType, uint8_t paymentType, int32_t unused3,
                                   uint8_t copies, int32_t unused5, int32_t unused6, int32_t unused7,
                                   int32_t unused8, int32_t unused9, const char* total);
int32_t NORVEX_API OpenFiscalDocEx77(uint8_t receiptType, uint8_t paymentType, int32_t unused3,
                                     uint8_t copies, int32_t unused5, int32_t unused6, int32_t unused7,
                                     int32_t unused8, int32_t unused9, const char* total);
/* Places the standard fields: serial number, document number, date, time, taxpayer
 * number, cashier and sum. Returns 0 even when single fields are refused. */
int32_t NORVEX_API AddPosField(uint16_t serialRow, uint16_t serialColumn, int8_t serialFont,
                               uint16_t docNoRow, uint16_t docNoColumn, int8_t docNoFont,
                               uint16_t dateRow, uint16_t dateColumn, int8_t dateFont,
                               uint16_t timeRow, uint16_t timeColumn, int8_t timeFont,
                               uint16_t innRow, uint16_t innColumn, int8_t innFont,
                               uint16_t cashierRow, uint16_t cashierColumn, int8_t cashierFont,
                               uint16_t sumRow, uint16_t sumColumn, int8_t sumFont);
/* As AddPosField; arguments 16 to 21 are ignored and the cashier and sum come last. */
int32_t NORVEX_API AddPosField77(uint16_t serialRow, uint16_t serialColumn, int8_t serialFont,
                                 uint16_t docNoRow, uint16_t docNoColumn, int8_t docNoFont,
                                 uint16_t dateRow, uint16_t dateColumn, int8_t dateFont,
                                 uint16_t timeRow, uint16_t timeColumn, int8_t timeFont,
                                 uint16_t innRow, uint16_t innColumn, int8_t innFont,
                                 int32_t unused16, int32_t unused17, int32_t unused18,
                                 int32_t unused19, int32_t unused20, int32_t unused21,
                                 uint16_t cashierRow, uint16_t cashierColumn, int8_t cashierFont,
                                 uint16_t sumRow, uint16_t sumColumn, int8_t sumFont);
/* Places a free text. */
int32_t NORVEX_API AddFreeField(uint16_t row, uint16_t column, int8_t font, int32_t unused4,
                                int32_t unused5, const char* text);
int32_t NORVEX_API AddFreeField77(uint16_t row, uint16_t column, int8_t font, int32_t unused4,
                                  int32_t unused5, const char* text);
/* Prints the document with its fiscal operation and ends it (also when printing fails).
 * Its receipt's open, line and close are each settled as StartReceipt, ItemReceipt and
 * CloseReceipt. A failed print leaves no document to print again: open it anew. */
int32_t NORVEX_API PrintFiscalReceipt(void);
int32_t NORVEX_API PrintFiscalSlip(void);
int32_t NORVEX_API PrintFiscalSlip77(void);
/* Ends the document as a non-fiscal one. */
int32_t NORVEX_API CloseFreeDoc(void);
int32_t NORVEX_API CloseFreeDoc77(void);

/* ---- Free documents ------------------------------------------------------------------ */

int32_t NORVEX_API OpenFDoc(void);
/* Prints the first `length` characters of the text. */
int32_t NORVEX_API PrintFDoc(const char* text, int32_t length);
/* As PrintFDoc, but the text is always read as code page 1251. */
int32_t NORVEX_API PrintOEMDoc(const char* text, int32_t length);
int32_t NORVEX_API PrintOEMCRLFDoc(const char* text, int32_t length);
/* Prints the first `length` characters of the data as a barcode. */
int32_t NORVEX_API PrintBarcodeFDoc(uint8_t barcodeType, int32_t unused2, uint8_t height, int32_t unused4,
                                    uint8_t printText, uint8_t length, const char* data);
/* Ends the free document with the footer lines. */
int32_t NORVEX_API CloseFDoc(void);
int32_t NORVEX_API CloseFDocPlus(void);
int32_t NORVEX_API CloseFDocEx(int32_t unused1, int32_t unused2);
/* Prints the text from character `start` on; a start beyond the text fails. */
int32_t NORVEX_API FreeDoc(const char* text, int32_t start);
/* Cuts the paper. */
int32_t NORVEX_API FreeDocCut(void);
/* Feeds `lines` empty lines, then cuts the paper. */
int32_t NORVEX_API FreeDocCutPlus(uint8_t lines);

/* ---- Reports, shift and journal copies ------------------------------------------------ */

/* The X report. Settled: after a lost answer the report is followed to its end as usual,
 * then performed when the document number moved on. */
int32_t NORVEX_API XReport(void);
/* The shift-closing (Z) report, settled as XReport. */
int32_t NORVEX_API ShiftClose(void);
int32_t NORVEX_API ShiftCloseEx(void);
/* Opens the shift. Settled: performed when the shift is open where it was closed. */
int32_t NORVEX_API ShiftOpen(const char* text);
int32_t NORVEX_API ShiftOpenEx(int32_t unused1, int32_t unused2, const char* text);
/* Marks the start of work; answer field 2 reports it from then on. */
int32_t NORVEX_API StartSeans(void);
/* Reads report totals into the answer fields: command NORVEX_EREPORT_X (0x34, X totals),
 * _NUMBERS (0x35), _PAYMENT_TYPE (0x36, totals of payment type `parameter`), _X_EXTENDED
 * (0x37, extended X totals); any other command does nothing and returns 0. */
int32_t NORVEX_API GetEReport(uint8_t command, uint8_t parameter);
/* Prints control-tape copies of the current shift's documents from the local journal. */
int32_t NORVEX_API EJPrint(void);
/* Prints control-tape copies of shift `shift`'s documents from the local journal. */
int32_t NORVEX_API EJPrintEx(int32_t shift);
/* Prints the control-tape copy of document `number` from the local journal. */
int32_t NORVEX_API EJNoDoc(int32_t number);
/* Prints control-tape copies of documents `first` to `last` from the local journal. */
int32_t NORVEX_API EJNoReport(int32_t first, int32_t last);

/* ---- Settings and queries ------------------------------------------------------------ */

/* Header lines printed with every document. SetHeader empties the first two and writes
 * lines 3 to 6; SetHeaderNew writes all six. The result is that of the last line. */
int32_t NORVEX_API SetHeader(const char* line1, const char* line2, const char* line3, const char* line4);
int32_t NORVEX_API SetHeaderNew(const char* line1, const char* line2, const char* line3,
                                const char* line4, const char* line5, const char* line6);
/* Sets the register's clock from this computer's clock, or from texts DDMMYY and HHMM. */
int32_t NORVEX_API SetDate(void);
int32_t NORVEX_API SetDateEx(const char* date, const char* time);
/* Date and time into answer fields 5 (DDMMYY) and 6 (HHMM). */
int32_t NORVEX_API GetDate(void);
/* Answer fields 5 to 7 as "0000". */
int32_t NORVEX_API GetParamDoc(void);
/* Asks the register for its state: answer fields 0 to 4 and the status bytes. */
int32_t NORVEX_API GetStatus(void);
int32_t NORVEX_API GetStatusPlus(void);
/* Status byte n (1 to 6) of the last state query, 0 for any other n or before OpenDLL. */
uint8_t NORVEX_API GetStatusNum(int32_t n);
/* Bit `bit` of status byte n: 0 or 1; 0 before OpenDLL. */
int32_t NORVEX_API CheckStatusNum(int32_t n, int32_t bit);
/* The factory number into answer field 5, eleven digits. */
int32_t NORVEX_API GetSerialNum(void);
/* Identification into answer fields: 5 device name, 6 version, 7 factory number, 8 machine
 * number, 9 taxpayer number, 11 EKLZ number. */
int32_t NORVEX_API GetFiscalNums(void);
/* The last receipt's number into answer field 5 and the last document's into field 6, each
 * as two bytes of hexadecimal digits, low byte first. */
int32_t NORVEX_API GetNumbers(void);
/* The shift's totals into answer fields without printing: by payment type from field 5,
 * the shift's cash in (21) and out (22) and the cash in the drawer (23). */
int32_t NORVEX_API GetMony(void);
/* Fiscal memory and shift figures into answer fields 5 to 9. */
int32_t NORVEX_API GetResource(void);
/* Not implemented: write "Метод не реализован" when opened. */
char* NORVEX_API GetCommand(char* buffer);
char* NORVEX_API GetAnswer(char* buffer);

/* ---- Answer fields --------------------------------------------------------------------
 * Most operations leave a list of fields shaped like a device reply: field 0 is a
 * command code, 1 to 4 status, the rest what the operation read. Fields hold
 * hexadecimal digits (low byte first), amounts as decimal text, or texts. A field
 * number beyond the count reads as empty. Before OpenDLL the numeric readers return
 * 177 (177.0) and GetFldStr leaves the buffer alone. */
int32_t NORVEX_API GetFldsCount(void);
/* The last 4, 2 or 1 bytes of a hexadecimal field. */
int32_t NORVEX_API GetFldInt(uint8_t field);
uint16_t NORVEX_API GetFldWord(uint8_t field);
uint8_t NORVEX_API GetFldByte(uint8_t field);
/* A field read as a decimal number (0.0 when it is none). */
double NORVEX_API GetFldFloat(uint8_t field);
/* A field as text. */
char* NORVEX_API GetFldStr(uint8_t field, char* buffer);

/* ---- Not implemented --------------------------------------------------------------------
 * These accept their arguments and do nothing on the register. */

/* Return 0 when opened (after a state query that fills answer fields 0 to 4; field 0
 * holds the code given), else 177. */
int32_t NORVEX_API ChangeService(int32_t, int32_t);  /* field 0: 48 */
int32_t NORVEX_API ClearAllDept(void);  /* field 0: 00 */
int32_t NORVEX_API ClearDept(int32_t);  /* field 0: 00 */
int32_t NORVEX_API CutFDoc(void);  /* field 0: 00 */
int32_t NORVEX_API DownLoadHex(int32_t, int32_t, int32_t, int32_t);  /* field 0: 00 */
int32_t NORVEX_API DownloadGraphHeader(int32_t);  /* field 0: 00 */
int32_t NORVEX_API EJDateTimeReport(int32_t, int32_t, int32_t);  /* field 0: 7D */
int32_t NORVEX_API EJErase(void);  /* field 0: 8D */
int32_t NORVEX_API EJNoDocEx(int32_t, int32_t);  /* field 0: 00 */
int32_t NORVEX_API EJNoReportEx(int32_t, int32_t, int32_t);  /* field 0: 00 */
int32_t NORVEX_API EJTimeReport(int32_t, int32_t);  /* field 0: 7D */
int32_t NORVEX_API EKLActivization(void);  /* field 0: 09 */
int32_t NORVEX_API EKLActivizationReport(void);  /* field 0: 8F */
int32_t NORVEX_API EKLClose(void);  /* field 0: 8D */
int32_t NORVEX_API EKLEJournalReport(int32_t);  /* field 0: 8C */
int32_t NORVEX_API EKLEJournalTotal(int32_t);  /* field 0: 8E */
int32_t NORVEX_API EKLKPKReport(int32_t);  /* field 0: 8A */
int32_t NORVEX_API EKLShiftsDateReport(int32_t, int32_t, int32_t);  /* field 0: 88 */
int32_t NORVEX_API EKLShiftsNumReport(int32_t, int32_t, int32_t);  /* field 0: 89 */
int32_t NORVEX_API Fiscalization(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);  /* field 0: 04 */
int32_t NORVEX_API GRunCommand(int32_t, int32_t);  /* field 0: 00 */
int32_t NORVEX_API GetAnswerSize(void);  /* field 0: 00 */
int32_t NORVEX_API GetArt(int32_t);  /* field 0: 64 */
int32_t NORVEX_API GetCommStatus(int32_t, int32_t);  /* field 0: 00 */
int32_t NORVEX_API GetCounters(void);  /* field 0: 3D */
int32_t NORVEX_API GetDateReport(int32_t, int32_t, int32_t);  /* field 0: 05 */
int32_t NORVEX_API GetDept(void);  /* field 0: 61 */
int32_t NORVEX_API GetDrawerParam(void);  /* field 0: 45 */
int32_t NORVEX_API GetEJParam(void);  /* field 0: 49 */
int32_t NORVEX_API GetFiscalInfo(void);  /* field 0: 00 */
int32_t NORVEX_API GetLastCommandNum(void);  /* field 0: 00 */
int32_t NORVEX_API GetLastDoc(int32_t);  /* field 0: 3E */
int32_t NORVEX_API GetLastKPK(void);  /* field 0: 3F */
int32_t NORVEX_API GetNumReport(int32_t, int32_t, int32_t);  /* field 0: 06 */
int32_t NORVEX_API GetParameters(void);  /* field 0: 00 */
int32_t NORVEX_API GetPayment(int32_t);  /* field 0: 4B */
int32_t NORVEX_API GetStatusNo(int32_t);  /* field 0: 00 */
int32_t NORVEX_API GetStatusNoPlus(int32_t);  /* field 0: 00 */
int32_t NORVEX_API GetTCPDelay(void);  /* field 0: 00 */
int32_t NORVEX_API GetTaxes(int32_t);  /* field 0: 59 */
int32_t NORVEX_API ItemDepReceipt(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);  /* field 0: 18 */
int32_t NORVEX_API ItemDepReceiptEx(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);  /* field 0: 18 */
int32_t NORVEX_API ItemDepReceiptPlus(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);  /* field 0: 18 */
int32_t NORVEX_API PrintEjournal(void);  /* field 0: 72 */
int32_t NORVEX_API PrintFiscalReceiptPlus(void);  /* field 0: 75 */
int32_t NORVEX_API PrintFiscalSlipPlus(void);  /* field 0: 74 */
int32_t NORVEX_API PrintHFDoc(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);  /* field 0: 00 */
int32_t NORVEX_API ReadCMOS(int32_t, int32_t);  /* field 0: 82 */
int32_t NORVEX_API Sertification(int32_t);  /* field 0: 00 */
int32_t NORVEX_API SetArt(int32_t);  /* field 0: 63 */
int32_t NORVEX_API SetAutoID(int32_t);  /* field 0: 00 */
int32_t NORVEX_API SetCommParam(int32_t);  /* field 0: 00 */
int32_t NORVEX_API SetDept(void);  /* field 0: 60 */
int32_t NORVEX_API SetDrawerParam(int32_t, int32_t, int32_t);  /* field 0: 44 */
int32_t NORVEX_API SetOperNames(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);  /* field 0: 47 */
int32_t NORVEX_API SetParamDoc(int32_t, int32_t, int32_t);  /* field 0: 4C */
int32_t NORVEX_API SetPayment(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);  /* field 0: 4A */
int32_t NORVEX_API SetPrezenter(int32_t, int32_t, int32_t);  /* field 0: 00 */
int32_t NORVEX_API SetTail(int32_t, int32_t, int32_t, int32_t);  /* field 0: 46 */
int32_t NORVEX_API SetTaxes(int32_t, int32_t, int32_t, int32_t, int32_t);  /* field 0: 58 */
int32_t NORVEX_API StartMonitor(void);  /* field 0: 00 */
int32_t NORVEX_API SubTotalReceipt(void);  /* field 0: 16 */
int32_t NORVEX_API SubTotalReceiptPlus(int32_t);  /* field 0: 16 */
int32_t NORVEX_API TaxReceipt(int32_t);  /* field 0: 1B */
int32_t NORVEX_API TaxReceiptPlus(int32_t, int32_t);  /* field 0: 1B */
int32_t NORVEX_API TerminateMonitor(void);  /* field 0: 00 */
int32_t NORVEX_API TotalReceipt(void);  /* field 0: 12 */
int32_t NORVEX_API TotalReceiptPlus(int32_t);  /* field 0: 12 */
int32_t NORVEX_API WriteCMOS(int32_t, int32_t);  /* field 0: 81 */
/* Not implemented: returns the result of the state query that fills answer fields 0 to 4. */
int32_t NORVEX_API SetTCPDelay(int32_t);  /* field 0: 00 */

/* Return 0 when opened, else 177. */
int32_t NORVEX_API AddArt(int32_t, int32_t, int32_t);
int32_t NORVEX_API AddDept(int32_t, int32_t);
int32_t NORVEX_API AddFreeFieldPlus(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
int32_t NORVEX_API AddPayFieldPlus(int32_t, int32_t, int32_t, int32_t, int32_t);
int32_t NORVEX_API AddPayFieldPlusEx(int32_t, int32_t, int32_t, int32_t, int32_t);
int32_t NORVEX_API AddPosFieldPlus(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
int32_t NORVEX_API AddPosFieldPlus1(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
int32_t NORVEX_API AddPosFieldPlus2(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
int32_t NORVEX_API AddSubDepFieldPlus(int32_t, int32_t);
int32_t NORVEX_API AddSubDepFieldPlusEx(int32_t, int32_t);
int32_t NORVEX_API CashDriverEnable(int32_t);
int32_t NORVEX_API CloseArt(void);
int32_t NORVEX_API CloseDept(void);
int32_t NORVEX_API CloseFreeDocPlus(void);
int32_t NORVEX_API DllComWrite(int32_t, int32_t);
int32_t NORVEX_API DllComWritePlus(int32_t, int32_t);
int32_t NORVEX_API FontSelectFDoc(int32_t);
int32_t NORVEX_API GetLastAnswer(void);
int32_t NORVEX_API GetSerialAnswer(void);
int32_t NORVEX_API InitDisplay(void);
int32_t NORVEX_API LibEnable(int32_t);
int32_t NORVEX_API LogEnable(int32_t);
int32_t NORVEX_API OpenFiscalDocPlus(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
int32_t NORVEX_API OpenFiscalDocPlusEx(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
int32_t NORVEX_API ReadComm(int32_t, int32_t);
int32_t NORVEX_API SetCommTimeout(int32_t, int32_t);
int32_t NORVEX_API SetCommTimeoutMs(int32_t, int32_t);
int32_t NORVEX_API ShowDisplay(int32_t, int32_t);
int32_t NORVEX_API SlipEjectFDoc(void);
int32_t NORVEX_API SlipSelectFDoc(void);
int32_t NORVEX_API WriteComm(int32_t, int32_t);

/* Always return 0. */
int32_t NORVEX_API ChangeFiscalDocSum(void);
int32_t NORVEX_API CheckBit(void);
int32_t NORVEX_API CheckHealth(void);
int32_t NORVEX_API CheckMask(void);
int32_t NORVEX_API DownLoadHexLPC(void);
int32_t NORVEX_API EJReadPageEx(void);
int32_t NORVEX_API EJZreport(void);
int32_t NORVEX_API FiscalizationNew(void);
int32_t NORVEX_API GNRunCommand(void);
int32_t NORVEX_API GetCommandSize(void);
int32_t NORVEX_API GetCurrency(void);
int32_t NORVEX_API GetErrorMessageEx(void);
int32_t NORVEX_API GetFldArr(void);
int32_t NORVEX_API GetPaperLengthBeforeEndFDoc(void);
int32_t NORVEX_API GetPaperLengthFDoc(void);
int32_t NORVEX_API GetPrnByte(void);
int32_t NORVEX_API GetShiftCloseTime(void);
int32_t NORVEX_API GetShiftState(void);
int32_t NORVEX_API GhangeService(void);
int32_t NORVEX_API IniActivated(void);
int32_t NORVEX_API LineFeedFDoc(void);
int32_t NORVEX_API OpenDLLEx(void);
int32_t NORVEX_API PrintHFDocEx(void);
int32_t NORVEX_API PrintHFDocPlus(void);
int32_t NORVEX_API PrintLogo(void);
int32_t NORVEX_API ReadTCP(void);
int32_t NORVEX_API RunCashCode(void);
int32_t NORVEX_API SetBillType(void);
int32_t NORVEX_API SetCOMPort(void);
int32_t NORVEX_API SetCashCode(void);
int32_t NORVEX_API SetCurrency(void);
int32_t NORVEX_API SetDTR(void);
int32_t NORVEX_API SetDTRControl(void);
int32_t NORVEX_API SetDecimalPoint(void);
int32_t NORVEX_API SetIDChar(void);
int32_t NORVEX_API SetShiftCloseTime(void);
int32_t NORVEX_API VirtualPaperLimitFDoc(void);
int32_t NORVEX_API WriteTCP(void);
int32_t NORVEX_API XmlForm(void);
int32_t NORVEX_API XmlFormEx(void);
int32_t NORVEX_API XmlFormPlus(void);
int32_t NORVEX_API XonXoffEnable(void);

/* Returns 178 when opened, else 0; opens nothing. */
int32_t NORVEX_API OpenTCPDLL(int32_t unused1, int32_t unused2, int32_t unused3, int32_t unused4,
                              int32_t unused5);

#ifdef __cplusplus
}
#endif

#endif /* NORVEX_H */
