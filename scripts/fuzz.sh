#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) in
# build/fuzz, writes real seed files, and runs each target for a bounded time. Any finding fails
# the run; the corpus and findings live in a temporary folder that is removed afterwards.
#   QX_FUZZ_SECONDS  seconds per target (default 15: about a minute for the four)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${QX_FUZZ_SECONDS:-15}
jobs=${QX_FUZZ_JOBS:-$(nproc)}
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is missing (scripts/setup.sh installs it)"; exit 1; }
# Ninja for a new build folder (see test.sh); line tables (-g1) are all a finding's report needs.
generator=()
[[ -f build/fuzz/CMakeCache.txt ]] || generator=(-G Ninja)
CC=clang CXX=clang++ cmake -S . -B build/fuzz "${generator[@]}" -DCMAKE_BUILD_TYPE= "-DCMAKE_CXX_FLAGS=-O1 -g1" \
  "-DCMAKE_C_FLAGS=-O1 -g1" -DQX_SANITIZE=address,undefined -DQX_BUILD_FUZZ=ON -DQX_BUILD_TESTS=OFF >/dev/null ||
  exit 1
targets="qx_fuzz_set_chunk qx_fuzz_fxp_file qx_fuzz_module_file qx_fuzz_tuning_file"
cmake --build build/fuzz -j"$jobs" --target $targets qx_fuzz_seeds || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Chunks may carry controller assignments, which are saved to the registry: keep it in the temp folder.
export QX_REGISTRY_DIR="$work/registry" QX_REGISTRY_MACHINE_DIR="$work/registry-machine"
mkdir -p "$QX_REGISTRY_DIR" "$QX_REGISTRY_MACHINE_DIR"
build/fuzz/bin/qx_fuzz_seeds "$work/seeds" >/dev/null || exit 1
# One target per processor at a time: each still has its full time on a processor of its own.
fuzz_one() { # fuzz_one NAME: one target's run; its report goes to $work/NAME.out, its status out
  local name=$1
  mkdir -p "$work/corpus/$name"
  {
    echo "--- fuzz $name (${seconds}s)"
    if ! build/fuzz/bin/qx_fuzz_$name -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$name-" "$work/corpus/$name" "$work/seeds/$name" 2>"$work/$name.log"; then
      tail -40 "$work/$name.log"
      echo "FAILED: fuzz $name"
      return 1
    fi
    grep -E 'stat::number_of_executed_units' "$work/$name.log" || true
  } >"$work/$name.out"
}
names="set_chunk fxp_file module_file tuning_file"
pids=()
for name in $names; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
  fuzz_one $name &
  pids+=($!)
done
failed=0
i=0
for name in $names; do
  wait "${pids[i]}" || failed=1
  cat "$work/$name.out"
  i=$((i + 1))
done
exit $failed
