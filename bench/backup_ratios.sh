#!/usr/bin/env bash
# Times backup-all against the plain tools that do the same work and prints
# the ratios:
#   previews:  backup-all of 200 camera-size JPEGs as 1024-px previews with
#              --concurrency 2, against vipsthumbnail in two parallel processes;
#   originals: backup-all --originals of the same files, against cp -r;
#   rerun:     a second backup-all over an unchanged 20,000-asset library,
#              against a walk that only stats every file (medians of seven);
#   camera JPEGs, HEIC: the same as previews, on real phone and camera files
#              of the test corpus (tools/fetch-test-media), each copied ten
#              times.
# Usage: bench/backup_ratios.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
tools="$(cd "$(dirname "$0")/../tools" && pwd)"
"$tools/fetch-test-media"
corpus=$("$tools/fetch-test-media" --print)
work=$(mktemp -d "${TMPDIR:-/tmp}/keepframe-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME"

now() { date +%s.%N; }
elapsed() { echo "$(now) - $1" | bc; }
ratio() { echo "scale=2; $1 / $2" | bc; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

# One camera-size JPEG, copied: every copy is an asset of its own.
"$build/make_sample_library" "$work/seed" --photos 1 --size 4032x3024 > /dev/null
seed=$(find "$work/seed" -maxdepth 1 -name '*.jpg' | head -n 1)
mkdir -p "$work/camera/Album"
for i in $(seq -w 1 200); do cp "$seed" "$work/camera/Album/IMG_$i.jpg"; done
export KEEPFRAME_LIBRARY="$work/camera"
"$build/keepframe" tree > /dev/null 2>&1  # warm the metadata cache and the page cache

start=$(now)
"$build/keepframe" backup-all --out "$work/previews" --concurrency 2 > /dev/null 2>&1
ours=$(elapsed "$start")
mkdir -p "$work/thumbs"
start=$(now)
find "$work/camera/Album" -name '*.jpg' -print0 |
  xargs -0 -n 1 -P 2 vipsthumbnail --size 1024 -o "$work/thumbs/%s.jpg[Q=85]"
tool=$(elapsed "$start")
echo "previews:  backup-all ${ours}s  vipsthumbnail x2 ${tool}s  ratio $(ratio "$ours" "$tool")"

# backup-all --concurrency 2 of a library of the given files, ten copies
# of each, against vipsthumbnail in two parallel processes.
corpus_previews() {  # name label file...
  local name=$1 label=$2 library="$work/corpus-$1" i f ours tool
  shift 2
  mkdir -p "$library/Album" "$work/corpus-$name-thumbs"
  for i in $(seq -w 1 10); do
    for f in "$@"; do cp "$corpus/$f" "$library/Album/${i}_$(basename "$f")"; done
  done
  KEEPFRAME_LIBRARY="$library" "$build/keepframe" tree > /dev/null 2>&1
  start=$(now)
  KEEPFRAME_LIBRARY="$library" "$build/keepframe" backup-all --out "$work/corpus-$name-previews" --concurrency 2 \
    > /dev/null 2>&1
  ours=$(elapsed "$start")
  start=$(now)
  find "$library/Album" -type f -print0 |
    xargs -0 -n 1 -P 2 vipsthumbnail --size 1024 -o "$work/corpus-$name-thumbs/%s.jpg[Q=85]"
  tool=$(elapsed "$start")
  echo "$label backup-all ${ours}s  vipsthumbnail x2 ${tool}s  ratio $(ratio "$ours" "$tool")  ($(( $# * 10 )) files)"
}
corpus_previews jpeg "camera JPEGs:" forensics-samples-files/IMG_20191224_234846.jpg \
  forensics-samples-files/IMG_20200124_231153.jpg forensics-samples-files/IMG_20200608_111614.jpg \
  forensics-samples-files/IMG_20200827_231612.jpg forensics-samples-files/IMG_1054.JPG npm-exif/sony-alpha-6000.jpg \
  npm-exif/short-ascii-II.jpg npm-jpeg-exif/IMG_0001.JPG
corpus_previews heic "HEIC:        " libheif-rs/test.heic libheif-rs/test.heif libheif-rs/test_nclx.heif

start=$(now)
"$build/keepframe" backup-all --out "$work/originals" --originals > /dev/null 2>&1
ours=$(elapsed "$start")
start=$(now)
cp -r "$work/camera" "$work/copy"
tool=$(elapsed "$start")
echo "originals: backup-all ${ours}s  cp -r ${tool}s  ratio $(ratio "$ours" "$tool")"

# 20,000 small assets in 40 albums of 500.
"$build/make_sample_library" "$work/small-seed" --photos 1 --size 64x48 > /dev/null
small=$(find "$work/small-seed" -maxdepth 1 -name '*.jpg' | head -n 1)
for a in $(seq -w 1 40); do
  mkdir -p "$work/large/Album $a"
  for i in $(seq -w 1 500); do cp "$small" "$work/large/Album $a/IMG_$i.jpg"; done
done
export KEEPFRAME_LIBRARY="$work/large"
"$build/keepframe" backup-all --out "$work/large-backup" --originals --concurrency 4 > /dev/null 2>&1
# Runs this short vary with the machine's load: each side's median of seven,
# taken in turns.
rerun_times=() walk_times=()
for _ in 1 2 3 4 5 6 7; do
  start=$(now)
  "$build/keepframe" backup-all --out "$work/large-backup" --originals > /dev/null 2>&1
  rerun_times+=("$(elapsed "$start")")
  start=$(now)
  find "$work/large" -type f -printf '%s %T@\n' > /dev/null
  walk_times+=("$(elapsed "$start")")
done
ours=$(median "${rerun_times[@]}")
tool=$(median "${walk_times[@]}")
echo "rerun:     backup-all ${ours}s  stat walk ${tool}s  ratio $(ratio "$ours" "$tool")  (medians of 7)"
