#!/usr/bin/env bash
# How keepframe holds up on a large library: N tiny distinct JPEGs in albums
# of 500, backed up with --concurrency 2, then three unchanged reruns taken
# in turns with a walk that only stats every file of the library, status,
# report, verify (against a stat walk of the backup) and a dry run. Prints
# each command's time, its ratio to the walk it is measured against and its
# peak memory. Only the ratios and the memory hold on a shared machine.
# Usage: bench/scale.sh [N] [BUILD_DIR]   (default: 100000, build)
set -euo pipefail
count=${1:-100000}
build=$(cd "${2:-build}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/keepframe-scale.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" KEEPFRAME_LIBRARY="$work/library"
mkdir -p "$HOME"
backup="$work/backup"

ratio() { echo "scale=2; $1 / $2" | bc; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

# Runs a command with its output thrown away; sets `seconds` (wall clock),
# `cpu` (user and system seconds) and `peak` (maximum resident set, MB).
measure() {
  local record="$work/time" user system kilobytes
  /usr/bin/time -o "$record" -f '%e %U %S %M' "$@" > /dev/null 2>&1 || true
  # The last line: a failing command's status comes before it.
  read -r seconds user system kilobytes < <(tail -n 1 "$record")
  cpu=$(echo "$user + $system" | bc)
  peak=$(( kilobytes / 1024 ))
}
walk() { find "$1" -type f -printf '%s %T@\n'; }  # what a rerun must at least do

row() {  # label seconds peak [against-seconds against-label]
  if [ $# -gt 3 ]; then
    printf '%-22s %8ss %6s MB   %6sx %s\n' "$1" "$2" "$3" "$(ratio "$2" "$4")" "$5"
  else
    printf '%-22s %8ss %6s MB\n' "$1" "$2" "$3"
  fi
}

"$build/make_sample_library" "$work/library" --small "$count" > /dev/null 2> "$work/make.log"
walk "$work/library" > /dev/null  # into the page cache

measure "$build/keepframe" backup-all --out "$backup" --concurrency 2
first=$seconds first_peak=$peak first_cpu=$cpu
entries=$(wc -l < "$backup/downloads.jsonl")

rerun_times=() walk_times=() rerun_peaks=()
for _ in 1 2 3; do
  measure "$build/keepframe" backup-all --out "$backup" --concurrency 2
  rerun_times+=("$seconds") rerun_peaks+=("$peak")
  measure find "$work/library" -type f -printf '%s %T@\n'
  walk_times+=("$seconds")
done
library_walk=$(median "${walk_times[@]}")

measure find "$backup" -type f -printf '%s %T@\n'
backup_walk=$seconds

echo "keepframe at $count assets ($entries manifest lines), backup-all --concurrency 2"
printf '%-22s %9s %9s   %s\n' "" "time" "peak" "ratio"
row "first backup" "$first" "$first_peak"
printf '%-22s %8s ms per asset\n' "  its CPU" "$(echo "scale=2; $first_cpu * 1000 / $count" | bc)"
printf '%-22s %8ss (median of 3)\n' "library stat walk" "$library_walk"
for i in 0 1 2; do
  row "unchanged rerun $((i + 1))" "${rerun_times[$i]}" "${rerun_peaks[$i]}" "$library_walk" "library walk"
done
measure "$build/keepframe" status --out "$backup"
row "status" "$seconds" "$peak"
printf '%-22s %8ss\n' "  its CPU" "$cpu"
measure "$build/keepframe" report --out "$backup"
row "report" "$seconds" "$peak"
printf '%-22s %8ss\n' "backup stat walk" "$backup_walk"
measure "$build/keepframe" verify --out "$backup"
row "verify" "$seconds" "$peak" "$backup_walk" "backup walk"
measure "$build/keepframe" backup-all --out "$backup" --dry-run
row "backup-all --dry-run" "$seconds" "$peak" "$library_walk" "library walk"
