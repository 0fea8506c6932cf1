#!/usr/bin/env bash
# Builds the C# binding's library assembly from its project (Norvex.csproj: Norvex.Net.dll)
# with mono's xbuild, compiles every C# example of docs/csharp.md against it, then the
# test program, and runs that against the library and norvex-emu.
# usage: test.sh LIBRARY-DIR NORVEX-EMU WORK-DIR      PYTHON3 the interpreter (default python3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
lib=$1 emu=$2 work=$3
rm -rf "$work" && mkdir -p "$work/data"
cp "$here/Norvex.csproj" "$here/Norvex.cs" "$here/Till.cs" "$work/"
(cd "$work" && xbuild /nologo /verbosity:quiet /p:Configuration=Release /p:OutputPath=./ Norvex.csproj)
# Each example the body of a method of its own.
"${PYTHON3:-python3}" - "$work/Examples.cs" "$root/docs/csharp.md" <<'PY'
import re
import sys

methods = []
for path in sys.argv[2:]:
    with open(path, encoding="utf-8") as f:
        methods += re.findall(r"^```csharp\n(.*?)^```", f.read(), re.S | re.M)
if not methods:
    sys.exit("test.sh: no C# examples found")
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write("using System;\nstatic class Examples\n{\n")
    for i, body in enumerate(methods):
        f.write("    static void Example%d()\n    {\n%s    }\n" % (i, body))
    f.write("}\n")
print("%d C# examples" % len(methods))
PY
mcs -nologo -warnaserror -target:library -r:"$work/Norvex.Net.dll" -out:"$work/Examples.dll" "$work/Examples.cs"
mcs -nologo -warnaserror -r:"$work/Norvex.Net.dll" -out:"$work/NorvexTest.exe" "$here/tests/NorvexTest.cs"
LD_LIBRARY_PATH="$lib" mono "$work/NorvexTest.exe" "$emu" "$work/data"
