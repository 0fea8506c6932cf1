// Exports whose int32_t result is data (a status bit, a count, a field's value, the last error
// code) rather than the result code of the call itself: the norvex command prints it as a value
// and the bindings never raise it as an error. One row per line: bindings/generate.py reads the
// rows too. Every name is a row of api/ExportList.h.
//
// No include guard: include it after defining NORVEX_DATA_RESULT.
NORVEX_DATA_RESULT(CheckStatusNum)
NORVEX_DATA_RESULT(GetFldInt)
NORVEX_DATA_RESULT(GetFldsCount)
NORVEX_DATA_RESULT(GetLastDllError)
NORVEX_DATA_RESULT(GetStatusNum)
