#!/bin/bash
# Do the tests notice a change of behaviour? Mutation testing for tallyrep: for each production
# source file named (or each one in a folder named), a few small changes are made one at a time
# (a comparison flipped or moved by one, && made ||, + 1 made + 2, true made false); after each,
# the program and its tests are rebuilt and tallyrep_tests is run. A change that no test notices
# is a survivor.
#
# usage: tools/check_mutants.sh [-n CHANGES] [-s SEED] [-j JOBS] [-w WORKDIR] PATH...
#   PATH        a source file or a folder of src/ (its .cc and .h files; tests, test helpers and
#               Windows-only files are left out)
#   -n CHANGES  changes per file, chosen at random among those the file offers (default 3), or
#               "all" for every one
#   -s SEED     which changes are chosen (default 1): the same seed on the same file makes the
#               same changes, so that a survivor can be tried again once a test is added
#   -j JOBS     parallel compile jobs (default: the number of processors)
#   -w WORKDIR  keep the copy and its build there, and use them again the next time (only the
#               files that changed are copied again, so only they are rebuilt)
# Example: tools/check_mutants.sh src/stats/node_table.cc src/report
#
# The checkout is never written: the script copies its working tree (uncommitted changes
# included, build/ and .git/ left out) into a directory of its own, builds there, and deletes
# it at the end, or on Ctrl-C. It needs only what building tallyrep needs: bash, CMake, make, g++
# and GoogleTest.
#
# How long: the first build of the copy takes 5 to 10 minutes on two cores (about 1 with -w and
# a build kept from before); then each change takes a minute or two: a rebuild of its file and
# the links, and a run of the tests, which stops at the first failure. A change in a header
# rebuilds every file that includes it. So 3 changes in each file of a folder of 7 files take
# about half an hour; run it in the background, under `nice`.
#
# Reading the output: one line per change, "killed" (a test failed: good), "SURVIVED" (all tests
# passed) or "not built" (the change does not compile: it counts for nothing), then the
# survivors again and the summary. A survivor is one of two things:
# - a behaviour no test holds: add a test of that behaviour (not of the changed line), with the
#   strongest assertion it allows, among the tests of its kin; then run the same command again,
#   and the survivor is killed;
# - an equivalent change, one that alters nothing a user, a file or a later run could see (a
#   bound that is never reached, a check that only saves time): say why in the commit message or
#   in a comment beside the code, and leave it.
# Exit status: 0 when the run is done (survivors or not), 1 when it could not be made (wrong
# usage, the build or the tests of the unchanged code fail).
set -euo pipefail

usage() {
  sed -n '/^# usage:/,/^# Example:/p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 1
}

changes_per_file=3
seed=1
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
workdir=""
while getopts "n:s:j:w:h" option; do
  case $option in
    n) changes_per_file=$OPTARG ;;
    s) seed=$OPTARG ;;
    j) jobs=$OPTARG ;;
    w) workdir=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -gt 0 ]] || usage
[[ $changes_per_file == all || $changes_per_file =~ ^[0-9]+$ ]] || usage
[[ $seed =~ ^[0-9]+$ && $jobs =~ ^[1-9][0-9]*$ ]] || usage

root=$(cd "$(dirname "$0")/.." && pwd -P)

# The files to change, as paths from the top of the checkout.
production_file() {
  [[ $1 == src/*.cc || $1 == src/*.h ]] && [[ $1 != src/testing/* && $1 != *_test.cc && $1 != *_win32.* ]]
}
files=()
for path in "$@"; do
  # From the current directory, when it names something there; from the top of the checkout otherwise.
  if [[ -e $path ]]; then path=$(realpath "$path"); path=${path#"$root"/}; fi
  path=${path%/}
  if [[ -d $root/$path ]]; then
    while IFS= read -r file; do
      if production_file "$file"; then files+=("$file"); fi
    done < <(cd "$root" && find "$path" -type f \( -name '*.cc' -o -name '*.h' \) | LC_ALL=C sort)
  elif [[ -f $root/$path ]] && production_file "$path"; then
    files+=("$path")
  else
    echo "check_mutants: $path is no production source file or folder of src/" >&2
    exit 1
  fi
done
[[ ${#files[@]} -gt 0 ]] || { echo "check_mutants: no production source file in $*" >&2; exit 1; }

# The work directory: never inside the checkout.
if [[ -n $workdir ]]; then
  mkdir -p "$workdir"
  workdir=$(cd "$workdir" && pwd -P)
  if [[ $workdir == "$root" || $workdir == "$root"/* ]]; then
    echo "check_mutants: the work directory must lie outside the checkout" >&2
    exit 1
  fi
  keep=1
else
  workdir=$(mktemp -d "${TMPDIR:-/tmp}/tallyrep-mutants.XXXXXX")
  keep=0
fi
copy=$workdir/source
build=$workdir/build

# Each build and test run is a job of its own (its own process group), so that an interruption
# can end it with everything it started before the copy goes.
set -m
child=""
finish() {
  if [[ -n $child ]]; then kill -TERM -- "-$child" 2>/dev/null || true; wait "$child" 2>/dev/null || true; fi
  if [[ $keep == 0 ]]; then rm -rf "$workdir"; fi
}
trap finish EXIT
trap 'echo "check_mutants: interrupted" >&2; exit 130' INT TERM HUP
# Runs a command in the background as its own job and waits for it; its output goes to $log.
log=$workdir/last.log
run() {
  "$@" </dev/null >"$log" 2>&1 &
  child=$!
  local status=0
  wait "$child" || status=$?
  # A changed program that never ends outlives the test that started it, when the time limit
  # ends the test: end whatever is left of the job.
  kill -KILL -- "-$child" 2>/dev/null || true
  child=""
  return "$status"
}

# The copy: every file of the working tree that differs from the copy's (all of them the first
# time) is copied, with a new time, so that make rebuilds what changed. A file changed in the
# copy by an interrupted run is copied back the same way.
echo "copying $root to $copy"
mkdir -p "$copy"
while IFS= read -r -d '' file; do
  if ! cmp -s "$root/$file" "$copy/$file"; then
    mkdir -p "$copy/$(dirname "$file")"
    cp "$root/$file" "$copy/$file"
  fi
done < <(cd "$root" && find . \( -path ./build -o -path ./.git \) -prune -o -type f -print0)

cd "$workdir"
build_all() { run cmake --build "$build" --target tallyrep_tests -j "$jobs"; }
test_all() { run timeout "$1" "$build/tallyrep_tests" --gtest_brief=1 --gtest_fail_fast; }

echo "building the unchanged code in $build"
# With the standard library's bounds checks: a change that moves an index one past a string's
# end reads a byte of the string's own memory in a plain build, often the same byte each time,
# and would pass for harmless.
if ! run cmake -S "$copy" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTALLYREP_OTHER_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS || ! build_all; then
  tail -n 30 "$log" >&2
  echo "check_mutants: the unchanged code does not build" >&2
  exit 1
fi
started=$SECONDS
if ! test_all 3600; then
  tail -n 30 "$log" >&2
  echo "check_mutants: the tests of the unchanged code fail" >&2
  exit 1
fi
baseline=$((SECONDS - started))
# A change that makes the tests run far longer than usual (an endless loop) counts as killed.
limit=$((baseline * 3 > 120 ? baseline * 3 : 120))
echo "the tests of the unchanged code pass in $baseline s"

# The changes a file offers, one a line: line number, column, text, replacement (tab-separated).
# Only what the project's format sets apart with spaces is a binary operator (a < b, not
# vector<int>); string and character literals and comments are left alone, and so are
# preprocessor lines and assertions (the tests are built without them, as the program is).
list_changes() {
  awk '
    BEGIN {
      split(" <= ; < ; >= ; > ; == ; != ; && ; || ", from, ";")
      split(" < ; <= ; > ; >= ; != ; == ; || ; && ", to, ";")
    }
    # The line with its literals and comments blanked out (a comment may go on to the next line).
    function mask(text,    out, i, c, quote) {
      out = ""; quote = ""
      for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (inComment) {
          if (c == "*" && substr(text, i + 1, 1) == "/") { inComment = 0; out = out "~~"; i++ } else out = out "~"
        } else if (quote != "") {
          if (c == "\\") { out = out "~~"; i++; continue }
          if (c == quote) quote = ""
          out = out (quote == "" ? c : "~")
        } else if (c == "\"" || c == "\047") {
          quote = c; out = out c
        } else if (c == "/" && substr(text, i + 1, 1) == "/") {
          break
        } else if (c == "/" && substr(text, i + 1, 1) == "*") {
          inComment = 1; out = out "~~"; i++
        } else {
          out = out c
        }
      }
      return out
    }
    function emit(column, old, new) { printf "%d\t%d\t%s\t%s\n", NR, column, old, new }
    function word(text, name, new,    start, at, before, after) {
      start = 1
      while ((at = index(substr(text, start), name)) > 0) {
        at += start - 1
        before = substr(text, at - 1, 1); after = substr(text, at + length(name), 1)
        if (before !~ /[A-Za-z0-9_]/ && after !~ /[A-Za-z0-9_]/) emit(at, name, new)
        start = at + length(name)
      }
    }
    {
      text = mask($0)
      if (text ~ /^[ \t]*#/ || text ~ /assert\(/) next
      for (k = 1; k <= 8; k++) {
        start = 1
        while ((at = index(substr(text, start), from[k])) > 0) {
          at += start - 1
          emit(at, from[k], to[k])
          start = at + 1
        }
      }
      start = 1
      while (match(substr(text, start), / [+-] 1([^0-9A-Za-z_.\047]|$)/)) {
        at = start + RSTART - 1
        emit(at, substr(text, at, 4), substr(text, at, 3) "2")
        start = at + 4
      }
      word(text, "true", "false")
      word(text, "false", "true")
    }' "$1"
}

# Picks `count` of the lines on standard input, in an order set by the seed and the file's name
# alone (a small linear congruential generator, the same on every system).
pick() {
  local count=$1 name=$2 state lines=() i j t
  mapfile -t lines
  state=$(( (seed * 2654435761 + $(printf '%s' "$name" | cksum | cut -d' ' -f1)) % 2147483648 ))
  for ((i = ${#lines[@]} - 1; i > 0; i--)); do
    state=$(( (state * 1103515245 + 12345) % 2147483648 ))
    j=$(( (state >> 16) % (i + 1) ))
    t=${lines[i]}; lines[i]=${lines[j]}; lines[j]=$t
  done
  [[ $count == all ]] && count=${#lines[@]}
  for ((i = 0; i < count && i < ${#lines[@]}; i++)); do printf '%s\n' "${lines[i]}"; done
}

started=$SECONDS
killed=0
survived=0
unbuilt=0
survivors=()
pristine=$workdir/pristine
for file in "${files[@]}"; do
  mapfile -t changes < <(list_changes "$copy/$file" | pick "$changes_per_file" "$file")
  [[ ${#changes[@]} -gt 0 ]] || continue
  cp "$copy/$file" "$pristine"
  for change in "${changes[@]}"; do
    IFS=$'\t' read -r line column old new <<<"$change"
    awk -v line="$line" -v column="$column" -v old="$old" -v new="$new" '
      NR == line { $0 = substr($0, 1, column - 1) new substr($0, column + length(old)) } { print }
    ' "$pristine" >"$copy/$file"
    text=$(sed -n "${line}p" "$pristine" | sed 's/^[ \t]*//')
    if ! build_all; then
      verdict="not built"
      unbuilt=$((unbuilt + 1))
    elif test_all "$limit"; then
      verdict="SURVIVED"
      survived=$((survived + 1))
      survivors+=("$file:$line: ${old// /} -> ${new// /} in: $text")
    else
      verdict="killed"
      killed=$((killed + 1))
    fi
    cp "$pristine" "$copy/$file"
    printf '%-9s %s:%s: %s -> %s | %s\n' "$verdict" "$file" "$line" "${old// /}" "${new// /}" "${text:0:90}"
  done
done
echo
echo "survivors:"
if [[ ${#survivors[@]} -gt 0 ]]; then printf '  %s\n' "${survivors[@]}"; else echo "  none"; fi
total=$((killed + survived))
echo "$total changes built: $killed killed, $survived survived ($(( total > 0 ? 100 * killed / total : 100 ))% killed);" \
  "$unbuilt not built; $(( (SECONDS - started + 30) / 60 )) min"
