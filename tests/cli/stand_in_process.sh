# Sourced by the tests that run beacon-stand-in as a process of its own:
# `fail`, and `start`/`stop` of one stand-in at a time. The sourcing script
# sets `test` (its name, for messages), `stand_in` (the program) and `work`
# (its folder), and cleans up after `pid` on exit.

fail() {
  echo "$test: $*" >&2
  exit 1
}

# start NAME KEY-FILE RECORDS: one stand-in of RECORDS records, 30 s apart,
# a gap after every 10, its output in $work/NAME.*; waits for it to print
# its chain, then sets `base`.
start() {
  launch "$1" --records "$3" --frequency 30 --gap-every 10 --key-file "$2"
}

# launch NAME OPTIONS...: one stand-in with these options, as `start`.
launch() {
  name=$1
  shift
  "$stand_in" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  tries=0
  until grep -q '^records from' "$work/$name.out"; do
    kill -0 "$pid" 2>/dev/null || fail "$name: ended: $(cat "$work/$name.err")"
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || fail "$name: not started within a minute"
    sleep 0.1
  done
  base=$(sed -n 's/^base=//p' "$work/$name.out")
}

stop() {
  kill "$pid"
  wait "$pid" || true
  pid=
}
