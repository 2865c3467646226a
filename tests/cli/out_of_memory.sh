#!/bin/sh
# sh out_of_memory.sh BEACON-STAND-IN BEACON-RECORD WORK-DIR
# Short of memory (an address-space limit, from just above what the tool
# needs to start up), range and audit end with a message and a documented
# exit code (0, 3 when libcurl ran short, 8 for out of memory), never an
# abort; and some limit does run them out of memory. A sanitizer's runtime
# does not start under such limits: then the test is skipped.
set -eu
stand_in=$1 record=$2 work=$3
test=out_of_memory
. "$(dirname "$0")/stand_in_process.sh"

# limited KIB COMMAND...: the command with its address space limited.
limited() {
  sh -c 'ulimit -v "$1"; shift; exec "$@"' limited "$@"
}

# lowest FROM STEP TO: the lowest limit from FROM on at which the tool starts.
lowest() {
  for kib in $(seq "$1" "$2" "$3"); do
    if limited "$kib" "$record" --version >/dev/null 2>&1; then echo "$kib"; return; fi
  done
}
low=$(lowest 10000 2000 300000)
[ -n "$low" ] || { echo "out_of_memory: the tool does not start under a limit, skipped"; exit 77; }
low=$(lowest $((low - 2000)) 100 "$low")

start long "$work/key.pem" 2000
ran_out=0
# Finely just above the start-up's need, where the commands' first
# allocations fail, then coarsely where later ones may.
for kib in $(seq "$low" 250 $((low + 6000))) $(seq $((low + 8000)) 4000 $((low + 60000))); do
  for command in "range 0 9999999999" "audit --key $work/key.pem 0 9999999999"; do
    status=0
    # shellcheck disable=SC2086  # the command's words
    limited "$kib" "$record" --base "$base" $command >/dev/null 2>"$work/err" || status=$?
    case $status in
      0) continue ;;
      3 | 8) ;;
      *) fail "$command under $kib KiB: exit $status: $(cat "$work/err")" ;;
    esac
    [ "$status" -eq 8 ] && ran_out=$((ran_out + 1))
    [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q '^beacon-record: ' "$work/err" ||
      fail "$command under $kib KiB: exit $status with '$(cat "$work/err")'"
  done
done
[ "$ran_out" -gt 0 ] || fail "no limit from $low KiB up ran the tool out of memory"
stop
echo "out_of_memory: passed ($ran_out runs out of memory)"
