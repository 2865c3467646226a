#!/bin/sh
# sh several_bases.sh BEACON-STAND-IN BEACON-RECORD WORK-DIR
# beacon-record with --base given more than once: a first base where
# nothing listens hands every request to the next, in the order given, and
# the audit under the stand-in's key passes whole.
set -eu
stand_in=$1 record=$2 work=$3
test=several_bases
. "$(dirname "$0")/stand_in_process.sh"

t=1766246400
start chain "$work/key.pem" 12
# Port 1 of loopback: nothing listens there.
dead=http://127.0.0.1:1
out=$("$record" --base "$dead" --base "$base/" audit --key "$work/key.pem" 0 9999999999) ||
  fail "audit over a dead base and the stand-in failed: $out"
case "$out" in
  "12 records from $(shown $t) to"*": all pass;"*) ;;
  *) fail "printed '$out'" ;;
esac
"$record" --base "$dead" --base "$base" current $((t + 30)) | grep -q '^Record {' ||
  fail "no record through the second base"
# The dead base alone fails, as one --base does.
if "$record" --base "$dead" --base "$dead" current $t >/dev/null 2>&1; then
  fail "a record from two dead bases"
fi
stop
echo "several_bases: passed"
