#!/usr/bin/env bash
# Compiles the C# binding with its test program and runs it against the library and norvex-emu.
# usage: test.sh LIBRARY-DIR NORVEX-EMU WORK-DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lib=$1 emu=$2 work=$3
rm -rf "$work" && mkdir -p "$work/data"
mcs -nologo -warnaserror -out:"$work/NorvexTest.exe" "$here/Norvex.cs" "$here/tests/NorvexTest.cs"
LD_LIBRARY_PATH="$lib" mono "$work/NorvexTest.exe" "$emu" "$work/data"
