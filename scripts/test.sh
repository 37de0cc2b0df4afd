#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer (the fuzz targets with them) and runs every
# test, checks the installed library from two consumer projects and the SDL
# host, then builds the ThreadSanitizer configuration and gives each fuzz
# target a short bounded run over its seed corpus while the whole suite runs
# again under ThreadSanitizer (the fuzz smoke uses one core at a time; the
# TSan suite takes the rest). Each step prints how long it took and the
# processor time it used.
#
# Both suites spend much of their time waiting (on loopback servers, the
# web engine, media fetched in real time), so the ThreadSanitizer build runs
# beside the sanitizer suite, and the consumer check and the SDL host beside
# the ThreadSanitizer suite, at the lowest priority, on the processor time
# the suites leave; their output follows the suite's.
#
# A test that fails is run once more before the suite counts it
# as failed: the timing tests share the machine with a whole parallel
# suite, and a second failure is still a failure.
#
# JOBS caps the parallel jobs of every build and of each suite (default:
# the number of cores), so a measurement on a shared machine stays inside
# its share.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
build_jobs=()
[ -z "${JOBS:-}" ] || build_jobs=(-j "$JOBS")
started=$SECONDS

# Each step's wall time, and the processor time its processes used: their
# sum over two cores is the least the step can take on a two-core machine.
step() {
  local name=$1
  shift
  echo "==> $name"
  local TIMEFORMAT="==> $name: %0R s, processor %0U s user + %0S s system"
  # The step's own status, also where the caller tests it (and the shell
  # then does not stop at a failure inside).
  local status=0
  time "$@" || status=$?
  echo "==> total $((SECONDS - started)) s"
  return "$status"
}

run_suite() {
  ctest --preset "$1" -j "$jobs" --repeat until-pass:2
}

step "install dependencies" scripts/install-deps.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The sanitizer, ThreadSanitizer and consumer builds make the same test
# clips and sandbox videos: the first build encodes them, the others copy.
export PLEXORA_MEDIA_CACHE=${PLEXORA_MEDIA_CACHE:-$scratch/media}
# Both suites ask ffprobe and ffmpeg the same questions about the same
# clips: each answer is worked out once (tests/support/CommandOutputCache.h).
export PLEXORA_ORACLE_CACHE=${PLEXORA_ORACLE_CACHE:-$scratch/oracle}
# CI builds from nothing, so it compiles in unity batches
# (cmake/UnityBuild.cmake); a developer's build keeps one compile per file.
unity=(-DCMAKE_UNITY_BUILD=ON)
cmake --preset dev "${unity[@]}" >/dev/null
step "build (sanitizers)" cmake --build --preset dev "${build_jobs[@]}"

# Runs a step function in the background at the lowest priority, its output
# kept for later (`joined` prints it and answers its status).
beside() {
  local name=$1
  beside_log=$scratch/$name.log
  (renice -n 19 "$BASHPID" >/dev/null || true; "$name") >"$beside_log" 2>&1 &
  beside_pid=$!
}
joined() {
  local status=0
  wait "$beside_pid" || status=$?
  echo "==> beside the suite, at the lowest priority:"
  cat "$beside_log"
  return "$status"
}

tsan_build() {
  cmake --preset tsan "${unity[@]}" >/dev/null
  step "build (ThreadSanitizer)" cmake --build --preset tsan "${build_jobs[@]}"
}
beside tsan_build
suite_status=0
step "tests (sanitizers)" run_suite dev || suite_status=$?
step "demo" build/dev/demo/plexora-demo --output build/dev/demo-output || suite_status=$?
build_status=0
joined || build_status=$?
if [ "$suite_status" -ne 0 ] || [ "$build_status" -ne 0 ]; then
  echo "sanitizer suite and demo: exit $suite_status; ThreadSanitizer build: exit $build_status" >&2
  exit 1
fi

# The same tests run under ThreadSanitizer: CTest starts the ones that took
# longest under the other sanitizers first, so no long test starts last and
# leaves the other cores idle while it runs alone.
costs=Testing/Temporary/CTestCostData.txt
if [ -f "build/dev/$costs" ] && [ ! -f "build/tsan/$costs" ]; then
  mkdir -p "build/tsan/$(dirname "$costs")"
  cp "build/dev/$costs" "build/tsan/$costs"
fi

fuzz_smoke() {
  scripts/fuzz-smoke.sh "${FUZZ_SECONDS:-15}" &
  local fuzz=$!
  local tsan_status=0
  run_suite tsan || tsan_status=$?
  local fuzz_status=0
  wait "$fuzz" || fuzz_status=$?
  if [ "$tsan_status" -ne 0 ] || [ "$fuzz_status" -ne 0 ]; then
    echo "ThreadSanitizer suite: exit $tsan_status; fuzz smoke: exit $fuzz_status" >&2
    return 1
  fi
}
# The library as an installed dependency: release builds without warnings,
# installed, and used by two small hosts; then, from the same install, the
# SDL host shows the ads in a real X11 window under Xvfb and is clicked.
installed_library() {
  local prefix
  prefix=$(mktemp -d)
  step "consumer check" env CONSUMER_PREFIX="$prefix" JOBS="$jobs" scripts/consumer-check.sh
  step "SDL host under Xvfb" env JOBS="$jobs" scripts/sdl-host-check.sh "$prefix"
  rm -rf "$prefix"
}
beside installed_library
tsan_status=0
step "tests (ThreadSanitizer) and fuzz smoke" fuzz_smoke || tsan_status=$?
installed_status=0
joined || installed_status=$?
if [ "$tsan_status" -ne 0 ] || [ "$installed_status" -ne 0 ]; then
  echo "ThreadSanitizer suite and fuzz smoke: exit $tsan_status; consumer check and SDL host: exit $installed_status" >&2
  exit 1
fi
