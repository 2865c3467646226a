#!/bin/sh
# sh manual_fresh.sh SOURCE-DIR WORK-DIR
# The committed manual page is the one pandoc makes from its Markdown
# source now (scripts/manual's command), so that the two cannot drift.
set -eu
source=$1 work=$2
command -v pandoc >/dev/null || { echo "manual_fresh: no pandoc, skipped"; exit 77; }
mkdir -p "$work"
pandoc -s -t man "$source/docs/beacon-record.md" -o "$work/beacon-record.1"
if ! cmp -s "$work/beacon-record.1" "$source/tools/beacon-record/beacon-record.1"; then
  diff -u "$source/tools/beacon-record/beacon-record.1" "$work/beacon-record.1" | head -40 >&2
  echo "manual_fresh: tools/beacon-record/beacon-record.1 is stale: run scripts/manual" >&2
  exit 1
fi
echo "manual_fresh: passed"
