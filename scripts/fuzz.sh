#!/usr/bin/env bash
# Runs the libFuzzer harnesses of fuzz/ (built with clang, AddressSanitizer and UBSan in build-fuzz).
#   fuzz.sh --list                 the targets, one a line
#   fuzz.sh TARGET [SECONDS]       builds and runs one target (default 60 s)
#   fuzz.sh --all [SECONDS]        every target in turn, SECONDS each (default 20)
# A target starts from its seeds in fuzz/corpus/TARGET (never written) plus what earlier runs added
# in build-fuzz/corpus/TARGET. A finding stops the run with status 1; its input is kept in
# build-fuzz/artifacts/TARGET/.
# FUZZ_BUILD_DIR chooses another build folder; FUZZ_ARGS adds libFuzzer options (e.g. -jobs=2).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${FUZZ_BUILD_DIR:-build-fuzz}

targets() {
  for f in fuzz/fuzz_*.cpp; do
    [[ -e "$f" ]] || continue
    f=${f#fuzz/fuzz_}
    echo "${f%.cpp}"
  done
}

if [[ "${1:-}" == "--list" ]]; then
  targets
  exit 0
fi
if [[ $# -lt 1 ]]; then
  echo "usage: fuzz.sh --list | TARGET [SECONDS] | --all [SECONDS]" >&2
  exit 1
fi

all=0
if [[ "$1" == "--all" ]]; then
  all=1
  seconds=${2:-20}
  mapfile -t run < <(targets)
else
  seconds=${2:-60}
  if ! targets | grep -qx -- "$1"; then
    echo "fuzz.sh: no target '$1' (fuzz.sh --list names them)" >&2
    exit 1
  fi
  run=("$1")
fi
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "fuzz.sh: SECONDS must be a number" >&2; exit 1; }

bash scripts/install-deps.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRINTA_FUZZ=ON \
  -DKOVRINTA_TESTS=OFF -DKOVRINTA_UI=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${run[@]/#/fuzz_}"

status=0
for t in "${run[@]}"; do
  work="$build/corpus/$t"
  art="$build/artifacts/$t"
  mkdir -p "$work" "$art"
  args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$art/")
  [[ -f "fuzz/dict/$t.dict" ]] && args+=(-dict="fuzz/dict/$t.dict")
  seeds=()
  [[ -d "fuzz/corpus/$t" ]] && seeds+=("fuzz/corpus/$t")
  echo "fuzz.sh: $t for ${seconds} s"
  # shellcheck disable=SC2086
  if ! "$build/fuzz_$t" "${args[@]}" ${FUZZ_ARGS:-} "$work" "${seeds[@]}" >"$build/$t.log" 2>&1; then
    echo "fuzz.sh: $t found a fault; the input is in $art, the log in $build/$t.log" >&2
    tail -n 60 "$build/$t.log" >&2
    status=1
    [[ $all == 1 ]] || exit 1
  else
    grep -E "^stat::number_of_executed_runs|^#[0-9]+.*DONE" "$build/$t.log" | tail -n 2 || true
  fi
done
cd "$root"
exit $status
