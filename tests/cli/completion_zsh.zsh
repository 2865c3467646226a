#!/usr/bin/env zsh
# zsh -f completion_zsh.zsh COMPLETION-FILE
# The zsh completion of beacon-record: compinit finds it for the program,
# and the words it offers for partial command lines, as zsh would ask at
# the end of each line (zsh keeps the words that fit; so does this test).
emulate zsh
file=$1

fail() {
  print -u2 "completion_zsh: $*"
  exit 1
}

# Found and registered as an installed completion is.
fpath=(${file:h} $fpath)
autoload -Uz compinit
# -D: no dump file written (compinit would move one over the path given).
compinit -u -D
[[ ${_comps[beacon-record]} == _beacon-record ]] || fail "not registered for beacon-record"

# Its words without zsh's completion widgets: those two are stubs here.
compadd() { :; }
_files() { :; }
source $file

# offered LINE: the words offered that fit, sorted, one a line; or "files"
# or "dirs" when the shell is to offer those.
offered() {
  local -a w=(${(z)1})
  [[ $1 == *' ' ]] && w+=('')
  local -a reply
  local REPLY
  __beacon_record_offer ${#w} "${w[@]}"
  if [[ $REPLY == (files|dirs) ]]; then
    print $REPLY
    return
  fi
  local cur=${w[-1]}
  print -rl -- ${(o)${(M)reply:#${(b)cur}*}}
}

# expect LINE WORD...
expect() {
  local line=$1
  shift
  local got=$(offered $line) wanted=$(print -rl -- ${(o)@})
  [[ $got == $wanted ]] || fail "'$line': offered '${got//$'\n'/ }', not '${wanted//$'\n'/ }'"
}

globals=(--base --ca-file --json --stand-in --timeout --connect-timeout --retries --user-agent
  --proxy --verbose --help --version)
expect 'beacon-record ' last current previous next start-chain range audit decode verify follow \
  draw sync export
expect 'beacon-record st' start-chain
expect 'beacon-record --stand-in r' range
expect 'beacon-record --base http://127.0.0.1:8080 --timeout 2m au' audit
expect 'beacon-record --' $globals
expect 'beacon-record -' -h -v $globals
expect 'beacon-record --timeout ' 90s 15m 2h
expect 'beacon-record --base h' http:// https://
expect 'beacon-record audit --' --key --max-flaws --archive --offline --recheck $globals
expect 'beacon-record --json audit 1 --j'
expect 'beacon-record audit 1 2 --base b --b' --base
expect 'beacon-record audit -- --'
expect 'beacon-record sync --archive a --k' --key
expect 'beacon-record current n' now
expect 'beacon-record follow --after ' now
expect 'beacon-record draw ' announce check page
expect 'beacon-record draw a' announce
expect 'beacon-record draw --at now --integers 1 6 2 --o' --order
expect 'beacon-record draw announce --' --at --key --label --entrants --integers --distinct \
  --order $globals
expect 'beacon-record draw check --' --key --entrants $globals
expect 'beacon-record draw --patience ' 90s 15m 2h
expect 'beacon-record draw --label '
expect 'beacon-record last --retries '
expect 'beacon-record frobnicate '
expect 'beacon-record verify --key ' files
expect 'beacon-record --ca-file ' files
expect 'beacon-record decode ' files
expect 'beacon-record draw page ' files
expect 'beacon-record export --archive a --xml ' dirs

# And in an interactive zsh, on a terminal of its own: a Tab completes the
# line as the shell shows it.
zmodload zsh/zpty
# tab LINE DONE: after LINE and a Tab, the shell shows DONE.
tab() {
  zpty shell zsh -f -i
  zpty -w shell "unset zle_bracketed_paste; PS1='> '; fpath=(${file:h} \$fpath)"
  zpty -w shell 'autoload -Uz compinit; compinit -u -D; beacon-record() { :; }'
  zpty -wn shell "$1"$'\t'
  zpty -wn shell $'\x05 #END\n'
  local out
  zpty -r shell out '*#END*'  # the line as it stands once the Tab is done
  zpty -d shell
  [[ $out == *"$2"* ]] || fail "a Tab after '$1' shows ${(q+)out}, not '$2'"
}
tab 'beacon-record st' 'beacon-record start-chain'
tab 'beacon-record last --retries 1 --ti' 'beacon-record last --retries 1 --timeout'
tab 'beacon-record draw an' 'beacon-record draw announce'
print "completion_zsh: passed"
