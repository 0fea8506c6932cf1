#!/usr/bin/env bash
# Runs a command against a norvex-emu started for it, with NORVEX_TTY naming the emulator's
# device; the emulator is stopped when the command ends, however it ends.
#   with-emu.sh EMULATOR COMMAND [ARG...]
set -euo pipefail
emu=$1
shift
out=$(mktemp)
"$emu" >"$out" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 100); do
  [ -s "$out" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "with-emu.sh: $emu did not start" >&2; exit 1; }
  sleep 0.1
done
NORVEX_TTY=$(head -n1 "$out") "$@"
