#!/usr/bin/env bash
# Checks that built libraries export exactly the functions of api/ExportList.h.
#   scripts/check-exports.sh [libnorvex.so] [Norvex.dll] [Norvex.lib] ...
# libnorvex.so: the dynamic symbols defined are exactly the listed names.
# Norvex.dll (32-bit or 64-bit): module name Norvex.dll, the listed names undecorated,
# ordinals 1..N in the list's (ASCII) order.
# Norvex.lib (the import library): for each listed name exactly the symbols a compiler of
# that machine refers to, the function and its __imp_ pointer: _Name@bytes and
# __imp__Name@bytes on 32-bit Windows, Name and __imp_Name on 64-bit; and nothing else.
# Each Windows file is read with the objdump or nm of its own machine (OBJDUMP overrides
# the objdump). Exits non-zero on any difference. The table is read by
# bindings/exporttable.py, the reader the build and the bindings use.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
list="${NORVEX_EXPORT_LIST:-$here/../api/ExportList.h}"
[ $# -gt 0 ] || { echo "usage: $0 libnorvex.so|Norvex.dll|Norvex.lib ..." >&2; exit 2; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# The reader refuses a list whose names are not unique and in ASCII order.
python3 "$here/../bindings/exporttable.py" --list "$list" names > "$tmp/table" || { echo "FAIL: $list cannot be read" >&2; exit 1; }
count=$(wc -l < "$tmp/table")
# Name@bytes, as the 32-bit .def has them.
python3 "$here/../bindings/exporttable.py" --list "$list" def "$tmp/stdcall.def" --stdcall
awk '$1 ~ /@/ {print $1}' "$tmp/stdcall.def" > "$tmp/stdcall"

failures=0
fail() { echo "FAIL: $1: $2" >&2; failures=$((failures + 1)); }

check_so() {
    local lib="$1"
    nm -D --defined-only "$lib" | awk 'NF >= 3 {print $3}' | LC_ALL=C sort > "$tmp/so"
    if ! diff -u "$tmp/table" "$tmp/so" > "$tmp/so.diff"; then
        fail "$lib" "exported names differ from the table (- missing, + extra):"
        grep -E '^[-+][^-+]' "$tmp/so.diff" >&2 || true
        return
    fi
    echo "ok: $lib exports the $count names of the table"
}

# The mingw-w64 triple of a PE file's machine, or of every member of an import library (the
# build machine's objdump reads both machines, the short import members as pei-*); empty for
# another machine or a mix.
triple_of() {
    objdump -f "$1" 2>/dev/null | sed -n 's/.*file format //p' | sed -E \
        -e 's/^pei?-i386$/i686-w64-mingw32/' -e 's/^pei?-x86-64$/x86_64-w64-mingw32/' |
        sort -u | awk '{n++; t = $0} END {if (n == 1 && t ~ /-w64-mingw32$/) print t}'
}

check_dll() {
    local dll="$1" triple objdump before=$failures
    triple=$(triple_of "$dll")
    [ -n "$triple" ] || { fail "$dll" "not a 32-bit or 64-bit x86 Windows DLL"; return; }
    objdump="${OBJDUMP:-$triple-objdump}"
    "$objdump" -p "$dll" > "$tmp/pe"
    local module base
    module=$(awk '/^The Export Tables/ {e = 1} e && /^Name[ \t]/ {print $NF; exit}' "$tmp/pe")
    base=$(awk '/^Ordinal Base/ {print $NF; exit}' "$tmp/pe")
    [ "$module" = "Norvex.dll" ] || fail "$dll" "module name is '${module}', not Norvex.dll"
    [ "$base" = "1" ] || fail "$dll" "ordinal base is '${base}', not 1"
    # "[ index] name" lines: ordinal = index + base.
    awk -v base="${base:-0}" '
        /^\[Ordinal\/Name Pointer\] Table/ {t = 1; next}
        t && /^[ \t]*$/ {exit}
        t { line = $0; sub(/^[ \t]*\[ */, "", line); idx = line; sub(/\].*/, "", idx)
            name = line; sub(/^[^]]*\] */, "", name); print idx + base, name }' "$tmp/pe" > "$tmp/dll"
    awk '{print $2}' "$tmp/dll" > "$tmp/dll.names"
    if grep -qE '^_|@' "$tmp/dll.names"; then
        fail "$dll" "decorated names: $(grep -E '^_|@' "$tmp/dll.names" | head -5 | tr '\n' ' ')"
    fi
    awk '{print NR, $0}' "$tmp/table" > "$tmp/expected"
    LC_ALL=C sort -n "$tmp/dll" > "$tmp/dll.byordinal"
    if ! diff -u "$tmp/expected" "$tmp/dll.byordinal" > "$tmp/dll.diff"; then
        fail "$dll" "ordinals or names differ from the table (- expected, + found):"
        grep -E '^[-+][^-+]' "$tmp/dll.diff" | head -20 >&2 || true
    fi
    [ $failures -ne $before ] || echo "ok: $dll ($triple) exports the $count names of the table by ordinal 1..$count"
}

check_lib() {
    local lib="$1" triple
    triple=$(triple_of "$lib")
    [ -n "$triple" ] || { fail "$lib" "not an import library for 32-bit or 64-bit x86 Windows"; return; }
    case $triple in
        i686-*) awk '{print "T _" $0; print "I __imp__" $0}' "$tmp/stdcall" ;;
        *) awk '{print "T " $0; print "I __imp_" $0}' "$tmp/table" ;;
    esac | LC_ALL=C sort > "$tmp/lib.expected"
    # The functions (T) and their import address pointers (I); the rest is the library's own
    # bookkeeping: sections, the import descriptor and the DLL's name (both formats' names).
    "$triple-nm" --defined-only "$lib" |
        awk 'NF >= 3 && ($2 == "T" || $2 == "I") &&
             $3 !~ /^\.|^_+head_|_iname$|IMPORT_DESCRIPTOR|_NULL_THUNK_DATA$/ {print $2, $3}' |
        LC_ALL=C sort -u > "$tmp/lib.found"
    if ! diff -u "$tmp/lib.expected" "$tmp/lib.found" > "$tmp/lib.diff"; then
        fail "$lib" "symbols differ from the table (- missing, + extra):"
        grep -E '^[-+][^-+]' "$tmp/lib.diff" | head -20 >&2 || true
        return
    fi
    echo "ok: $lib ($triple) defines the $count functions of the table and their import pointers"
}

for f in "$@"; do
    [ -f "$f" ] || { fail "$f" "no such file"; continue; }
    case "$f" in
        *.dll|*.DLL) check_dll "$f" ;;
        *.lib|*.LIB) check_lib "$f" ;;
        *) check_so "$f" ;;
    esac
done
[ $failures -eq 0 ]
