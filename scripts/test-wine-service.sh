#!/usr/bin/env bash
# test-wine-service.sh ARCH OUT: the Windows service host of norvex serve under Wine's service
# manager, in the prefix WINEPREFIX that scripts/test-wine.sh prepared for the bitness ARCH,
# whose loader is WINE. norvex-service-host.exe (tests/windows/service_host.cpp, built in the
# build directory OUT) is the service host with a small service in place of serve: installed
# from a folder with a space in its name, started by net start, stopped by net stop, a start
# that fails reported in its log, reinstalled, removed with its data kept.
set -euo pipefail
shopt -s inherit_errexit
[ $# -eq 2 ] || { echo "usage: test-wine-service.sh x86|x64 BUILD-DIR (WINEPREFIX, WINE set)" >&2; exit 2; }
arch=$1 out=$2
: "${WINEPREFIX:?}" "${WINE:?}"
say() { echo "== $*" >&2; }
fail() { echo "$*" >&2; [ -f "$log" ] && { echo "---- $log:" >&2; cat "$log" >&2; }; exit 1; }

dir='C:\Program Files\norvex service test'
exe="$dir\\norvex-service-host.exe"
unix_dir=$WINEPREFIX/drive_c/Program\ Files/norvex\ service\ test
log=$WINEPREFIX/drive_c/ProgramData/norvex/norvex-serve.log
key='HKLM\System\CurrentControlSet\Services\norvex'
mkdir -p "$unix_dir"
cp "$out/norvex-service-host.exe" "$unix_dir/"
rm -f "$log"

# Wine ends its services with the last program of the prefix: one stays for the test's length.
"$WINE" ping -n 3600 127.0.0.1 >/dev/null 2>&1 &
keeper=$!
trap 'kill "$keeper" 2>/dev/null || true' EXIT

host() { "$WINE" "$exe" serve "$@"; }
value() { "$WINE" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"; }
state() { "$WINE" sc query norvex 2>/dev/null | tr -d '\r' | awk '$1 == "STATE" { print $4 }'; }
# wait_for STATE: bounded generously; the service manager answers in moments.
wait_for() {
  local i
  for i in $(seq 300); do
    [ "$(state)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "the service norvex is $(state), not $1"
}

say "$arch: serve --install-service"
said=$(host --install-service --register till1=COM1 --allow-origin "https://pos example")
echo "$said" | grep -q "installed the service norvex" || fail "install said: $said"
expected="\"$dir\\norvex-service-host.exe\" serve --service --register till1=COM1 --allow-origin \"https://pos example\""
[ "$(value ImagePath)" = "$expected" ] || fail "its command line: $(value ImagePath), not $expected"
[ "$(value Start)" = 0x2 ] || fail "its start: $(value Start), not automatic (0x2)"
[ "$(value DisplayName)" = "norvex serve" ] || fail "its display name: $(value DisplayName)"
account=$(value ObjectName)
case $account in
  'NT SERVICE\norvex' | 'NT AUTHORITY\LocalService') echo "the service's account: $account" ;;
  *) fail "its account: '$account', not a least-privilege one" ;;
esac
[ -d "$WINEPREFIX/drive_c/ProgramData/norvex" ] || fail "no data folder %ProgramData%\\norvex"

say "$arch: net start, net stop"
"$WINE" net start norvex >/dev/null || fail "net start norvex failed"
wait_for RUNNING
for i in $(seq 100); do grep -q "serving as the service" "$log" 2>/dev/null && break; sleep 0.1; done
grep -q "serving as the service" "$log" || fail "the service did not serve"
start=$SECONDS
"$WINE" net stop norvex >/dev/null || fail "net stop norvex failed"
wait_for STOPPED
# The service tells the manager it stops within 10 s (its wait hint): it must.
[ $((SECONDS - start)) -le 10 ] || fail "the service took $((SECONDS - start)) s to stop"
echo "net stop: stopped in $((SECONDS - start)) s"
grep -q "stopped on request" "$log" || fail "the service did not stop on the request"
grep -q "ended with exit code 0" "$log" || fail "the log does not say the service ended"

say "$arch: a start that fails"
host --install-service --fail-at-start >/dev/null
"$WINE" net start norvex >/dev/null 2>&1 || true
wait_for STOPPED
grep -q "the port is taken" "$log" || fail "the log does not say why the service could not start"
grep -q "ended with exit code 1" "$log" || fail "the log does not give the failed start's exit code"
"$WINE" sc query norvex | tr -d '\r' | grep -q "SERVICE_EXIT_CODE *: 1 " || fail "the service manager was not told the exit code"

say "$arch: serve --uninstall-service"
host --uninstall-service | grep -q "removed the service norvex" || fail "the service was not removed"
"$WINE" reg query "$key" >/dev/null 2>&1 && fail "the service's key is still there"
host --uninstall-service | grep -q "is not installed" || fail "a second removal did not say it is not installed"
[ -s "$log" ] || fail "removing the service did not keep its log"
say "$arch: the service installed, started, stopped, failed at start and removed"
