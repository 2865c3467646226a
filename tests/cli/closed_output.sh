#!/bin/sh
# sh closed_output.sh BEACON-STAND-IN BEACON-RECORD WORK-DIR
# A reader that closes early ends beacon-record with exit 7 and a message,
# as a full disk does, and not by SIGPIPE: the range is long enough
# (2000 records, over a megabyte) that the pipe fills before it is done.
set -eu
stand_in=$1 record=$2 work=$3
test=closed_output
. "$(dirname "$0")/stand_in_process.sh"

start long "$work/key.pem" 2000
# The tool's exit status comes out on descriptor 3, past the pipe.
status=$( { { s=0; "$record" --base "$base" range 0 9999999999 2>"$work/range.err" || s=$?
              echo $s >&3; } | head -c 10 >/dev/null; } 3>&1)
[ "$status" -eq 7 ] || fail "range | head -c 10: exit $status, not 7: $(cat "$work/range.err")"
grep -q '^beacon-record: cannot write standard output: Broken pipe$' "$work/range.err" ||
  fail "range | head -c 10 said '$(cat "$work/range.err")'"
stop
echo "closed_output: passed"
