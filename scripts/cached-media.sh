#!/usr/bin/env bash
# Runs a media-making command whose output is OUTPUT_DIR, or copies that
# output from the cache when the same inputs made it before. Every build
# tree (sanitizer, ThreadSanitizer, the consumer check's) makes the same
# clips with ffmpeg; with PLEXORA_MEDIA_CACHE set to a directory, one of
# them encodes them and the others copy. Without it the command just runs.
#
# The key covers the command (its output directory left out), the contents
# of every INPUT (files, or directories taken whole) and ffmpeg's version,
# so a change to a script, a fixture or the encoder makes the media afresh.
# Usage: scripts/cached-media.sh OUTPUT_DIR INPUT... -- COMMAND [ARG...]
set -euo pipefail
out=${1:?output directory}
shift
inputs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  inputs+=("$1")
  shift
done
[ "${1:-}" = "--" ] || { echo "cached-media: no -- before the command" >&2; exit 2; }
shift
[ $# -gt 0 ] || { echo "cached-media: no command" >&2; exit 2; }

cache=${PLEXORA_MEDIA_CACHE:-}
if [ -z "$cache" ]; then
  exec "$@"
fi

key=$(
  {
    for argument in "$@"; do
      [ "$argument" = "$out" ] || printf '%s\n' "$argument"
    done
    ffmpeg -version 2>/dev/null | head -n 1 || true
    for input in "${inputs[@]}"; do
      if [ -d "$input" ]; then
        (cd "$input" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
      else
        sha256sum <"$input"
      fi
    done
  } | sha256sum | cut -c1-32
)
entry=$cache/$(basename "$out")-$key
if [ -d "$entry" ]; then
  rm -rf "$out"
  mkdir -p "$(dirname "$out")"
  cp -a "$entry" "$out"
  echo "cached-media: $(basename "$out") copied from the cache"
  exit 0
fi
"$@"
# Into the cache under a temporary name first: a build reading the cache
# at the same time sees the whole entry or none.
mkdir -p "$cache"
staging=$(mktemp -d "$cache/.staging.XXXXXX")
cp -a "$out/." "$staging/"
mv -T "$staging" "$entry" 2>/dev/null || rm -rf "$staging"
