#!/usr/bin/env bash
# The compiled help file, read back with chmls: it holds every page of the project, its table
# of contents names only pages it holds and reaches every page, and every topic number the
# program asks for (resources/HelpTopics.h) is mapped to a page it holds. Run by ctest.
# Usage: help_file_test.sh zorvex.chm zorvex.hhp HelpTopics.h
set -euo pipefail
chm=$1 project=$2 topics=$3
fail() { echo "help_file_test: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pages=$(sed -n '/^\[FILES\]/,/^\[/p' "$project" | grep '\.htm$')
held=$(chmls -n list "$chm" | sed -n 's|^/\([^/#$]*\.htm\)$|\1|p')
for page in $pages; do
  grep -qx "$page" <<<"$held" || fail "$page is missing from the help file"
done

chmls extracttoc "$chm" "$work/toc.hhc" >/dev/null
toc=$(grep -o 'name="Local" value="[^"]*"' "$work/toc.hhc" | sed 's/.*value="\(.*\)"/\1/' | sort -u)
[ -n "$toc" ] || fail "the table of contents is empty"
for page in $toc; do
  grep -qx "$page" <<<"$held" || fail "the contents name $page, which the help file does not hold"
done
for page in $pages; do
  grep -qx "$page" <<<"$toc" || fail "the contents do not reach $page"
done
chmls extractindex "$chm" "$work/index.hhk" >/dev/null
grep -q 'name="Local"' "$work/index.hhk" || fail "the index is empty"

# The context map: one "helpidN=path" line per mapped number.
# chmls names its output after the help file, in the help file's folder: it reads a copy.
cp "$chm" "$work/map.chm"
chmls extractalias "$work/map.chm" >/dev/null
[ -s "$work/map.ali" ] || fail "the help file has no context map"
count=0
while read -r _ name number; do
  line=$(grep "^helpid$number=" "$work/map.ali") || fail "topic $name ($number) is not mapped"
  page=${line##*/}
  grep -qx "$page" <<<"$held" || fail "topic $name ($number) maps to $page, which the help file does not hold"
  count=$((count + 1))
done < <(grep '^#define HELP_' "$topics")
[ "$count" -gt 0 ] || fail "no topic numbers in $topics"
echo "help_file_test: passed ($(wc -w <<<"$pages") pages, $count numbered topics)"
