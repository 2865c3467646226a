#!/usr/bin/env bash
# bash completion_fish.sh COMPLETION-FILE WORK-DIR
# The fish completion of beacon-record, loaded into fish alone: what fish
# offers for partial command lines, as it would at the end of each line
# (complete -C, which keeps the words that fit).
set -eu
file=$1 work=$2
command -v fish >/dev/null || { echo "completion_fish: no fish, skipped"; exit 77; }
rm -rf "$work"
mkdir -p "$work/keys"
touch "$work/keys/service.pem" "$work/record.xml" "$work/records two.xml"
# fish keeps its own state under these: within the work directory.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"

fail() {
  echo "completion_fish: $*" >&2
  exit 1
}

fish --no-execute "$file" || fail "does not parse"

# expect LINE COMPLETION...
expect() {
  local line=$1
  shift
  local got wanted
  got=$(fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$file" "$line" |
    cut -f1 | sort)
  wanted=$( ((${#} == 0)) || printf '%s\n' "$@" | sort)
  [[ $got == "$wanted" ]] || fail "'$line': offered '${got//$'\n'/ }', not '${wanted//$'\n'/ }'"
}

globals=(--base --ca-file --json --stand-in --timeout --connect-timeout --retries --user-agent --proxy --verbose --help --version)
expect 'beacon-record ' last current previous next start-chain range audit decode verify follow draw sync export
expect 'beacon-record st' start-chain
expect 'beacon-record --stand-in r' range
expect 'beacon-record --base http://127.0.0.1:8080 --timeout 2m au' audit
expect 'beacon-record --' "${globals[@]}"
expect 'beacon-record --timeout ' 90s 15m 2h
expect 'beacon-record --proxy h' http:// https://
expect 'beacon-record audit --' --key --max-flaws --archive --offline --recheck "${globals[@]}"
expect 'beacon-record --json audit 1 --j'
expect 'beacon-record audit 1 2 --base b --b' --base
expect 'beacon-record audit -- --'
expect 'beacon-record sync --archive a --k' --key
expect 'beacon-record current n' now
expect 'beacon-record follow --after ' now
expect 'beacon-record draw ' announce check page
expect 'beacon-record draw --at now --integers 1 6 2 --o' --order
expect 'beacon-record draw check --' --key --entrants "${globals[@]}"
expect 'beacon-record draw --label '
expect 'beacon-record last --retries '
expect 'beacon-record frobnicate '
expect "beacon-record verify --key $work/keys/" "$work/keys/service.pem"
expect "beacon-record --ca-file $work/rec" "$work/record.xml" "$work/records two.xml"
expect "beacon-record decode $work/records" "$work/records two.xml"
expect "beacon-record draw page $work/record." "$work/record.xml"
expect "beacon-record export --archive a --xml $work/k" "$work/keys/"
echo "completion_fish: passed"
