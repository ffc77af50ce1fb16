#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (folder build-fuzz, -DVX5_FUZZ=ON)
# and runs each on a fresh copy of its committed corpus, one summary line per target.
#
#   scripts/fuzz.sh [--seconds N] [--runs N] [--replay] [TARGET...]
#
#   --seconds N  fuzz each target for N seconds (default 60; 0 = no fuzzing)
#   --runs N     fuzz each target for N executions instead (a campaign: --runs 10000000);
#                with --seconds as well, whichever ends first
#   --replay     first run every committed corpus file once (what CI does)
#   TARGET       fuzz_* names; default every target in fuzz/
#
# Exits non-zero on any finding, leaving the reproducer under build-fuzz/findings/<target>/
# with a one-line replay command beside it (<reproducer>.replay).
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=60
SECONDS_GIVEN=0
RUNS=0
REPLAY=0
TARGETS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) SECONDS_EACH="$2"; SECONDS_GIVEN=1; shift 2 ;;
    --runs) RUNS="$2"; shift 2 ;;
    --replay) REPLAY=1; shift ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) TARGETS+=("$1"); shift ;;
  esac
done

BUILD=build-fuzz
TIMEOUT_S=10   # per input: anything slower counts as a hang
MAX_LEN=4096

# clang, libFuzzer (in the compiler runtime) and llvm-symbolizer for readable stacks.
FUZZ_PACKAGES=(clang libclang-rt-14-dev llvm)
scripts/install-deps.sh "${FUZZ_PACKAGES[@]}"

if [ ${#TARGETS[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do TARGETS+=("$(basename "$src" .cpp)"); done
fi

LAUNCHER=()
if command -v ccache >/dev/null; then LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX5_FUZZ=ON \
  -DVX5_WERROR=ON "${LAUNCHER[@]}" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target "${TARGETS[@]}" >/dev/null

dict_for() {
  case "$1" in
    *telnet*|*gateway*) echo fuzz/telnet.dict ;;
    *) echo fuzz/rw.dict ;;
  esac
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export QT_LOGGING_RULES='*.debug=false'
export QT_QPA_PLATFORM=offscreen

status=0
for t in "${TARGETS[@]}"; do
  bin="$BUILD/fuzz/$t"
  seeds="fuzz/corpus/$t"
  run="$BUILD/fuzz-runs/$t"
  findings="$BUILD/findings/$t"
  rm -rf "$run"
  mkdir -p "$run/corpus" "$findings"
  touch "$run/start"
  if [ -d "$seeds" ]; then cp -r "$seeds/." "$run/corpus/"; fi
  common=(-timeout="$TIMEOUT_S" -max_len="$MAX_LEN" -dict="$(dict_for "$t")"
          -artifact_prefix="$findings/" -print_final_stats=1)
  rc=0
  if [ "$REPLAY" = 1 ] && [ -d "$seeds" ]; then
    "$bin" "${common[@]}" -runs=0 "$seeds" >"$run/replay.log" 2>&1 || rc=$?
  fi
  limit=()
  if [ "$RUNS" -gt 0 ]; then
    limit=(-runs="$RUNS")
    if [ "$SECONDS_GIVEN" = 1 ]; then limit+=(-max_total_time="$SECONDS_EACH"); fi
  elif [ "$SECONDS_EACH" -gt 0 ]; then
    limit=(-max_total_time="$SECONDS_EACH")
  fi
  if [ "$rc" = 0 ] && [ ${#limit[@]} -gt 0 ]; then
    "$bin" "${common[@]}" "${limit[@]}" "$run/corpus" >"$run/fuzz.log" 2>&1 || rc=$?
  fi
  log="$run/fuzz.log"
  [ -f "$log" ] || log="$run/replay.log"
  [ -f "$log" ] || : >"$log" # neither ran (--seconds 0 without --replay)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  found=()
  while IFS= read -r f; do found+=("$f"); done < <(find "$findings" -maxdepth 1 -type f \
      \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'slow-unit-*' \) \
      ! -name '*.replay' -newer "$run/start" 2>/dev/null)
  interrupted=0
  if [ "$rc" = 72 ] && [ ${#found[@]} -eq 0 ]; then
    interrupted=1 # libFuzzer's exit code after SIGINT: the figures stand, nothing was found
  elif [ "$rc" != 0 ] && [ ${#found[@]} -eq 0 ]; then
    found=("(exit $rc without a reproducer; see $log)")
  fi
  printf '%-22s execs %10s  exec/s %7s  cov %5s  ft %6s  corpus %5s  findings %d%s\n' \
    "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "${#found[@]}" \
    "$([ "$interrupted" = 1 ] && echo '  (interrupted)')"
  for f in "${found[@]}"; do
    [ -f "$f" ] || { echo "  $f"; continue; }
    replay="$bin -timeout=$TIMEOUT_S $f"
    echo "$replay" >"$f.replay"
    echo "  finding: $f"
    echo "  replay:  $replay"
  done
  if [ ${#found[@]} -gt 0 ]; then
    status=1
    { grep -E 'ERROR|runtime error|SUMMARY|Direct leak|#[0-9] 0x' "$log" || true; } | head -8 | sed 's/^/    /'
  elif [ "$interrupted" = 1 ] && [ "$status" = 0 ]; then
    status=130
  fi
done
exit $status
