# Sourced by the tests that run beacon-stand-in as a process of its own:
# `fail`, `shown` (a stamp as beacon-record's summaries show it), and
# `start`/`stop` of one stand-in at a time. The sourcing script
# sets `test` (its name, for messages), `stand_in` (the program) and `work`
# (its folder), and cleans up after `pid` on exit.

fail() {
  echo "$test: $*" >&2
  exit 1
}

# shown TS: "TS (its ISO 8601 UTC time)".
shown() {
  echo "$1 ($(date -u -d "@$1" +%Y-%m-%dT%H:%M:%SZ))"
}

# start NAME KEY-FILE RECORDS: one stand-in of RECORDS records, 30 s apart,
# a gap after every 10, its output in $work/NAME.*; waits for it to print
# its chain, then sets `base`.
start() {
  "$stand_in" --records "$3" --frequency 30 --gap-every 10 --key-file "$2" \
    >"$work/$1.out" 2>"$work/$1.err" &
  pid=$!
  tries=0
  until grep -q '^records from' "$work/$1.out"; do
    kill -0 "$pid" 2>/dev/null || fail "$1: ended: $(cat "$work/$1.err")"
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || fail "$1: not started within a minute"
    sleep 0.1
  done
  base=$(sed -n 's/^base=//p' "$work/$1.out")
}

stop() {
  kill "$pid"
  wait "$pid" || true
  pid=
}
