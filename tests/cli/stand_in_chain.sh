#!/bin/sh
# sh stand_in_chain.sh BEACON-STAND-IN BEACON-RECORD WORK-DIR
# beacon-stand-in with --records, --frequency and --gap-every serves a
# chain of that shape, with status 2 after each gap, that beacon-record
# audits as passing under the key the stand-in wrote; a second start reads
# the chain kept by the first (no signing, the same key).
set -eu
stand_in=$1 record=$2 work=$3
test=stand_in_chain
. "$(dirname "$0")/stand_in_process.sh"

# $1: what it printed; $2: the line it should have printed.
expect() {
  case "$1" in
    "$2"*) ;;
    *) fail "printed '$1', not '$2...'" ;;
  esac
}

t=1766246400
start first "$work/first.pem" 25
# 24 steps of 30 s, and 30 s more for each of the two missing records.
expect "$(sed -n '/^records from/p' "$work/first.out")" \
  "records from $t to $((t + 780)), every 30 s, one missing after every 10"
# Each gap counted twice over: a record of status 2, a stamp missing.
expect "$("$record" --base "$base" audit --key "$work/first.pem" 0 9999999999)" \
  "25 records from $(shown $t) to $(shown $((t + 780))): all pass; 2 gaps, 2 stamps missing; ended: the service has no record after $(shown $((t + 780)))"
# The eleventh record comes after the first gap.
expect "$("$record" --base "$base" current $((t + 330)))" "Record {"
"$record" --base "$base" current $((t + 330)) | grep -q 'statusCode = 2}$' ||
  fail "no status 2 after the gap"
"$record" --base "$base" current $((t + 270)) | grep -q 'statusCode = 0}$' ||
  fail "not status 0 before the gap"
if "$record" --base "$base" current $((t + 300)) >/dev/null 2>&1; then
  fail "a record where the gap is"
fi
stop

start second "$work/second.pem" 25
[ ! -s "$work/second.err" ] || fail "the second start signed again: $(cat "$work/second.err")"
cmp -s "$work/first.pem" "$work/second.pem" || fail "the second start has another key"
expect "$("$record" --base "$base" audit --key "$work/second.pem" $t $((t + 330)))" \
  "11 records from $(shown $t) to $(shown $((t + 330))): all pass; 1 gap, 1 stamp missing; ended: reached the end asked"
stop
echo "stand_in_chain: passed"
