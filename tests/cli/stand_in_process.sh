# Sourced by the tests that run beacon-stand-in as a process of its own:
# `fail`, `shown` (a stamp as beacon-record's summaries show it), and
# `start`/`stop` of one stand-in at a time. The sourcing script sets `test`
# (its name, for messages), `stand_in` (the program) and `work` (its
# folder, emptied here); the stand-in in `pid` is killed on exit (a script
# with more to clean up sets its own trap after this one).

export no_proxy='*'
rm -rf "$work"
mkdir -p "$work"
pid=
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi' EXIT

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
