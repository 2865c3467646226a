#!/bin/sh
# sh follow.sh BEACON-STAND-IN BEACON-RECORD DATA-DIR WORK-DIR
# beacon-record follow against a live stand-in (a record a second), run as
# a process of its own: it prints each new record once, in order, checked
# with the key, until SIGINT or SIGTERM ends it with exit 0; a reader that
# goes ends it with exit 7; a record that does not check out, with exit 6
# and nothing printed.
set -eu
stand_in=$1 record=$2 data=$3 work=$4
test=follow
. "$(dirname "$0")/stand_in_process.sh"
follower=
trap 'for p in $pid $follower; do kill "$p" 2>/dev/null || true; done' EXIT

# follow NAME ARGS...: beacon-record ARGS in the background, its output in
# $work/NAME.*. A shell's background command ignores SIGINT; this one
# takes it, as from a terminal.
follow() {
  name=$1
  shift
  env --default-signal=INT "$record" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  follower=$!
}

# lines NAME COUNT: waits until NAME has printed COUNT lines (a minute at most).
lines() {
  tries=0
  until [ "$(wc -l <"$work/$1.out")" -ge "$2" ]; do
    kill -0 "$follower" 2>/dev/null || fail "$1 ended: $(cat "$work/$1.err")"
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || fail "$1: fewer than $2 lines within a minute"
    sleep 0.1
  done
}

# ended NAME SIGNAL EXIT: sends SIGNAL and expects exit EXIT, nothing said.
ended() {
  kill -s "$2" "$follower"
  status=0
  wait "$follower" || status=$?
  follower=
  [ "$status" -eq "$3" ] || fail "$1: exit $status after SIG$2, not $3: $(cat "$work/$1.err")"
  [ ! -s "$work/$1.err" ] || fail "$1 said '$(cat "$work/$1.err")'"
}

# stamps NAME: the stamps NAME printed, one a line, each following the one
# before by a second: every record once, in order, none skipped.
stamps() {
  sed 's/^Record {.*, timeStamp = \([0-9]*\), .*}$/\1/;s/^{.*"timeStamp":\([0-9]*\),.*}$/\1/' \
    "$work/$1.out" >"$work/$1.stamps"
  awk 'NR > 1 && $0 != before + 1 { bad = 1 } { before = $0 } END { exit bad }' \
    "$work/$1.stamps" || fail "$1: the stamps do not run a second apart: $(cat "$work/$1.out")"
}

launch live --live --records 3 --frequency 1 --key-file "$work/live.pem"
first=$(sed -n 's/^records from \([0-9]*\) .*/\1/p' "$work/live.out")

# From the newest record on, checked, until SIGINT.
follow checked --base "$base" follow --key "$work/live.pem"
lines checked 4
ended checked INT 0
stamps checked
grep -qv '^Record {' "$work/checked.out" && fail "checked: printed '$(cat "$work/checked.out")'"

# After a stamp, as JSON lines, until SIGTERM: the first is the one after.
follow after --json --base "$base" follow --after "$first"
lines after 5
ended after TERM 0
stamps after
[ "$(head -n 1 "$work/after.stamps")" -eq $((first + 1)) ] ||
  fail "after $first: began at $(head -n 1 "$work/after.stamps")"
grep -qv '^{"version":' "$work/after.out" && fail "after: printed '$(cat "$work/after.out")'"

# A reader that goes: exit 7 at once, however long the next record takes
# (the status comes out on descriptor 3, past the pipe).
status=$( { { s=0; "$record" --base "$base" follow 2>"$work/closed.err" || s=$?
              echo $s >&3; } | head -n 2 >/dev/null; } 3>&1)
[ "$status" -eq 7 ] || fail "follow | head -n 2: exit $status, not 7: $(cat "$work/closed.err")"
grep -q '^beacon-record: cannot write standard output' "$work/closed.err" ||
  fail "follow | head -n 2 said '$(cat "$work/closed.err")'"

# Another key: the first record fails its check, and nothing is printed.
status=0
"$record" --base "$base" follow --key "$data/service-key.pem" >"$work/wrong.out" \
  2>"$work/wrong.err" || status=$?
[ "$status" -eq 6 ] || fail "wrong key: exit $status, not 6: $(cat "$work/wrong.err")"
[ ! -s "$work/wrong.out" ] || fail "wrong key: printed '$(cat "$work/wrong.out")'"
stop

# The stand-in of the run itself is live too.
follow own --stand-in follow
lines own 2
ended own INT 0
stamps own
echo "follow: passed"
