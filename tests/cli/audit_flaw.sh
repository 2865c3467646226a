#!/bin/sh
# sh audit_flaw.sh BEACON-STAND-IN BEACON-RECORD CACHE-DIR WORK-DIR
# audit finds a flaw deep in the walk, past its first groups of records,
# names the record by its stamp and place in the range, and checks on to
# the end. The flaw is made by changing one record of the chain the
# stand-in keeps, and the file's digest with it, so that the stand-in
# takes the file as whole; the file is removed before and after, lest
# another run serve it.
set -eu
stand_in=$1 record=$2 cache=$3 work=$4
test=audit_flaw
. "$(dirname "$0")/stand_in_process.sh"
kept="$cache/chain-26-every-30s-gap-every-10-rsa2048.kept"
rm -f "$kept"
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -f "$kept"' EXIT

start signing "$work/key.pem" 26
stop
[ -f "$kept" ] || fail "no $kept"

# The seed of the record at t + 600 (the twentieth: 19 steps and a gap)
# with another first digit, the same length; then the digest of all
# before it.
t=1766246400
size=$(wc -c <"$kept")
head -c $((size - 72)) "$kept" >"$work/whole"
sed "/<timeStamp>$((t + 600))</{s/<seedValue>0/<seedValue>1/;t
s/<seedValue>./<seedValue>0/;}" "$work/whole" >"$work/body"
cmp -s "$work/body" "$work/whole" && fail "no record changed"
{ cat "$work/body"; printf 'sha256 %s\n' "$(sha256sum "$work/body" | cut -d' ' -f1)"; } >"$kept"

start serving "$work/key.pem" 26
[ ! -s "$work/serving.err" ] || fail "the changed file was not read: $(cat "$work/serving.err")"
status=0
out=$("$record" --base "$base" audit --key "$work/key.pem" 0 9999999999 2>"$work/audit.err") ||
  status=$?
[ "$status" -eq 6 ] || fail "exit $status, not 6: $out $(cat "$work/audit.err")"
case "$out" in
  "flaw at $(shown $((t + 600))), record 20: the signature does not verify
26 records from $(shown $t) to $(shown $((t + 810))): 1 flaw; 2 gaps, 2 stamps missing; ended: the service has no record after $(shown $((t + 810)))"*) ;;
  *) fail "printed '$out'" ;;
esac
stop
echo "audit_flaw: passed"
