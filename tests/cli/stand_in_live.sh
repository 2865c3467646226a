#!/bin/sh
# sh stand_in_live.sh BEACON-STAND-IN BEACON-RECORD WORK-DIR
# beacon-stand-in --live serves a chain that ends at the clock's second when
# it starts and grows one record a second, each passing audit with the key
# it wrote and linked to the one before.
set -eu
stand_in=$1 record=$2 work=$3
test=stand_in_live
. "$(dirname "$0")/stand_in_process.sh"

before=$(date +%s)
launch live --live --records 3 --frequency 1 --key-file "$work/live.pem"
after=$(date +%s)
span=$(sed -n 's/^records from \([0-9]*\) to \([0-9]*\), every 1 s, and one more every 1 s from now on$/\1 \2/p' \
  "$work/live.out")
[ -n "$span" ] || fail "printed '$(sed -n '/^records from/p' "$work/live.out")'"
first=${span% *} end=${span#* }
[ "$end" -ge "$before" ] && [ "$end" -le "$after" ] ||
  fail "its chain ends at $end, not from $before to $after"
[ "$first" -eq $((end - 2)) ] || fail "its chain starts at $first, not $((end - 2))"

sleep 2.2
last=$("$record" --base "$base" last | sed -n 's/.*timeStamp = \([0-9]*\),.*/\1/p')
[ "$last" -ge $((end + 2)) ] || fail "the newest record is $last two seconds on, not past $((end + 1))"
summary=$("$record" --base "$base" audit --key "$work/live.pem" "$first" "$last")
case "$summary" in
  "$((last - first + 1)) records from $(shown "$first") to $(shown "$last"): all pass"*) ;;
  *) fail "audit: '$summary'" ;;
esac
stop
echo "stand_in_live: passed"
