#!/usr/bin/env bash
# bash completion.sh COMPLETION-FILE WORK-DIR
# The completion of beacon-record, sourced into bash alone: the
# completions it offers for partial command lines, as bash would ask for
# them at the end of each line.
set -eu
file=$1 work=$2
rm -rf "$work"
mkdir -p "$work/keys"
touch "$work/keys/service.pem" "$work/record.xml" "$work/records two.xml"

fail() {
  echo "completion: $*" >&2
  exit 1
}

# shellcheck source=/dev/null
. "$file"
complete -p beacon-record | grep -q -- '-F _beacon_record' || fail "not registered for beacon-record"

# offered LINE: the completions, sorted, one a line, for the cursor at the
# end of LINE (a last word of its own when LINE ends with a blank).
offered() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$1 COMP_POINT=${#1}
  _beacon_record beacon-record "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect LINE COMPLETION...
expect() {
  local line=$1
  shift
  local got wanted
  got=$(offered "$line")
  wanted=$( ((${#} == 0)) || printf '%s\n' "$@" | sort)
  [[ $got == "$wanted" ]] || fail "'$line': offered '${got//$'\n'/ }', not '${wanted//$'\n'/ }'"
}

commands=(last current previous next start-chain range audit decode verify follow draw sync export)
expect 'beacon-record ' "${commands[@]}"
expect 'beacon-record st' start-chain
expect 'beacon-record d' decode draw
expect 'beacon-record e' export
expect 'beacon-record --stand-in r' range
expect 'beacon-record --base http://127.0.0.1:8080 --json au' audit
expect 'beacon-record --ca-file ca.pem --base https://b pre' previous
globals=(--base --ca-file --json --stand-in --timeout --connect-timeout --retries --user-agent --proxy --verbose --help --version)
expect 'beacon-record --' "${globals[@]}"
expect 'beacon-record -' -h -v "${globals[@]}"
expect 'beacon-record --timeout 90s --retries 1 --user-agent x --proxy http://p:3128 ne' next
expect 'beacon-record --t' --timeout
expect 'beacon-record --timeout ' 90s 15m 2h
expect 'beacon-record --proxy ' http:// https://
expect 'beacon-record last --retries '
expect 'beacon-record --c' --ca-file --connect-timeout
expect 'beacon-record --j' --json
expect 'beacon-record --v' --verbose --version
expect 'beacon-record audit --' --key --max-flaws --archive --offline --recheck "${globals[@]}"
# After the command, its options and the global ones, each once but --base.
expect 'beacon-record --json audit --k' --key
expect 'beacon-record audit --j' --json
expect 'beacon-record --json audit 1 --j'
expect 'beacon-record audit 1 2 --base b --b' --base
expect 'beacon-record audit --stand-in --key k --max-flaws 2 --archive a --offline --recheck --j' --json
expect 'beacon-record sync --archive a --k' --key
expect 'beacon-record sync --archive a --f' --from
expect 'beacon-record audit -- --'
expect 'beacon-record last --timeout ' 90s 15m 2h
expect 'beacon-record sync --from ' now
expect 'beacon-record export --' --archive --xml "${globals[@]}"
expect 'beacon-record audit --max-flaws '
expect 'beacon-record audit --max-flaws 5 --o' --offline
expect 'beacon-record verify --key k.pem --k'
expect 'beacon-record current n' now
expect 'beacon-record follow --a' --after
expect 'beacon-record decode --' "${globals[@]}"
expect 'beacon-record follow --after ' now
draw=(--at --seed --key --label --entrants --receipt --page --patience --integers --distinct --order)
expect 'beacon-record draw --' "${draw[@]}" "${globals[@]}"
expect 'beacon-record --json draw --at now --integers 1 6 2 --' --seed --key --label --entrants --receipt --page --patience --distinct --order --base --ca-file --stand-in --timeout --connect-timeout --retries --user-agent --proxy --verbose --help --version
expect 'beacon-record draw ' announce check page
expect 'beacon-record draw p' page
expect 'beacon-record draw page --' --key --entrants "${globals[@]}"
expect 'beacon-record draw a' announce
expect 'beacon-record draw announce --' --at --key --label --entrants --integers --distinct --order "${globals[@]}"
expect 'beacon-record draw check --k' --key
expect 'beacon-record draw --patience ' 90s 15m 2h
expect 'beacon-record draw --label '
expect 'beacon-record current now --k' --key
expect 'beacon-record range --a' --archive
expect 'beacon-record frobnicate '
# Files after --key, --ca-file, and as decode's and verify's operands.
expect "beacon-record verify --key $work/keys/" "$work/keys/service.pem"
expect "beacon-record audit --key $work/k" "$work/keys"
expect "beacon-record --ca-file $work/rec" "$work/record.xml" "$work/records two.xml"
expect "beacon-record decode $work/records" "$work/records two.xml"
expect "beacon-record verify --key $work/keys/service.pem $work/record." "$work/record.xml"
expect "beacon-record draw --at now --entrants $work/rec" "$work/record.xml" "$work/records two.xml"
expect "beacon-record draw --receipt $work/record." "$work/record.xml"
expect "beacon-record draw check $work/record." "$work/record.xml"
expect "beacon-record draw page $work/record." "$work/record.xml"
expect "beacon-record draw --page $work/record." "$work/record.xml"
expect "beacon-record sync --archive $work/record." "$work/record.xml"
expect "beacon-record export --archive a --xml $work/k" "$work/keys"
echo "completion: passed"
