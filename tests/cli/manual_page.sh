#!/bin/sh
# sh manual_page.sh BEACON-RECORD MANUAL-PAGE
# The manual page renders without a warning, and names every command,
# option and exit code that --help lists, each in its own section.
set -eu
record=$1 page=$2
fail() {
  echo "manual_page: $*" >&2
  exit 1
}
command -v groff >/dev/null || { echo "manual_page: no groff, skipped"; exit 77; }

warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
text=$(groff -man -Tascii -P-cbou "$page" 2>&1)
help=$("$record" --help)

# section NAME: the rendered section's lines.
section() {
  printf '%s\n' "$text" | awk -v name="$1" '/^[A-Z]/ { on = ($0 == name); next } on'
}
# listed HEADING: the first words of the lines under HEADING in --help.
listed() {
  printf '%s\n' "$help" | awk -v heading="$1:" '
    $0 == heading { on = 1; next } /^$/ { on = 0 } on && /^  [^ ]/ { print $1 }'
}

commands=$(listed commands)
[ -n "$commands" ] || fail "no commands in --help"
for command in $commands; do
  section COMMANDS | grep -Eq "^       $command( |$)" || fail "no command $command in COMMANDS"
done
for option in $(listed options); do
  section OPTIONS | grep -Eq "^       $option( |$)" || fail "no option $option in OPTIONS"
done
codes=$(listed 'exit codes')
[ "$(printf '%s\n' "$codes" | wc -l)" -ge 8 ] || fail "too few exit codes in --help: $codes"
for code in $codes; do
  section 'EXIT STATUS' | grep -Eq "^       $code  " || fail "no exit code $code in EXIT STATUS"
done
for heading in SYNOPSIS DESCRIPTION 'TIME STAMPS' ENVIRONMENT FILES EXAMPLES; do
  printf '%s\n' "$text" | grep -qx "$heading" || fail "no section $heading"
done
echo "manual_page: passed"
