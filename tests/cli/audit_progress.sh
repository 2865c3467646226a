#!/bin/sh
# sh audit_progress.sh BEACON-RECORD
# With standard error on a terminal (script(1) gives it one), audit shows
# its progress there, records a second and the time left, and wipes it
# before the summary, which reads as it does elsewhere; with standard error
# not a terminal it shows nothing there.
set -eu
record=$1
export no_proxy='*'
fail() {
  echo "audit_progress: $*" >&2
  exit 1
}
command -v script >/dev/null || { echo "audit_progress: no script(1), skipped"; exit 77; }

# Each redrawing of the line on a line of its own.
shown=$(script -qefc "'$record' --stand-in audit 0 9999999999" /dev/null | tr '\r' '\n')
printf '%s\n' "$shown" |
  grep -Eq '^[0-9]+ records, up to 17662[0-9]+, [0-9]+ records/s, about [0-9:]+ left$' ||
  fail "no progress line in '$shown'"
# The summary as ever, and just before it the progress wiped: blanks only.
printf '%s\n' "$shown" | awk '
  /^8 records from 1766246400 \(2025-12-20T16:00:00Z\) to 1766246820 \(2025-12-20T16:07:00Z\): all pass; .* \([0-9.]+ s\)$/ {
    found = 1; if (before !~ /^ *$/) wiped = 0; else wiped = 1 }
  NF { before = $0 } !NF { before = "" }
  END { exit !(found && wiped) }' || fail "no summary after a wiped line in '$shown'"

err=$("$record" --stand-in audit 0 9999999999 2>&1 >/dev/null)
[ -z "$err" ] || fail "progress shown off a terminal: '$err'"
echo "audit_progress: passed"
