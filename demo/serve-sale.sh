#!/usr/bin/env bash
# One sale through `norvex serve`, as a web till rings it: the service started against a
# norvex-emu of its own on a free port, the sale posted with the service's token, its JSON
# answer shown. The service, and with it its emulator, is stopped however this script ends.
#   serve-sale.sh NORVEX     NORVEX: the norvex command (build/tools/norvex until installed)
set -euo pipefail
norvex=$1
work=$(mktemp -d)
pid=""
stop() {   # stop the service (SIGTERM: it stops its emulator), wait for it, and clean up
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
  fi
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
fail() { echo "serve-sale.sh: $*" >&2; [ ! -s "$work/err" ] || cat "$work/err" >&2; exit 1; }

# It prints its address, then the token file's path, once it serves. The file is made first:
# the shell opens it for the service only when the service's process gets to run.
: >"$work/out"
"$norvex" serve --emulator --port 0 --data-dir "$work" >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 200); do
  [ "$(wc -l <"$work/out")" -lt 2 ] || break
  kill -0 "$pid" 2>/dev/null || fail "norvex serve ended before it served"
  sleep 0.1
done
[ "$(wc -l <"$work/out")" -ge 2 ] || fail "norvex serve did not start within 20 s"
url=$(sed -n 1p "$work/out")
token_file=$(sed -n 2p "$work/out")
echo "norvex serve --emulator: $url, its token in $token_file"

body='{"id": "demo-1", "type": "sale",
  "items": [{"name": "Хлеб", "price": 45.5, "quantity": 2}],
  "payments": [{"type": "cash", "amount": 100}]}'
echo "\$ TOKEN=\$(cat $token_file)"
echo "\$ curl -s -H \"Authorization: Bearer \$TOKEN\" ${url}receipts -d '$body'"
answer=$(curl -sS --max-time 60 -H "Authorization: Bearer $(cat "$token_file")" "${url}receipts" -d "$body") ||
  fail "the sale could not be posted"
echo "$answer"
grep -q '"ok":true' <<<"$answer" || fail "the service did not ring the sale"

kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=""
[ "$rc" -eq 0 ] || fail "norvex serve ended with exit status $rc when stopped"
echo "norvex serve stopped"
