#!/usr/bin/env bash
# Sets up what is missing, builds all three targets and runs every test:
# native, the same tests under AddressSanitizer + UndefinedBehaviorSanitizer, and the Windows
# builds' tests and smoke renders under wine (64- and 32-bit). Exits non-zero on any failure.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
export QX_WINDEPS="${QX_WINDEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/quendrix/windeps}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quendrix/wine}"

passed=0
failed=0
step() { # step NAME COMMAND...: run one step, count it, keep going
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    failed=$((failed + 1))
  fi
}

./scripts/setup.sh windows || exit 1
./scripts/build-windeps.sh || exit 1

build() { # build DIR [cmake args...]; TARGETS limits what is built
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null || return 1
  if [[ -n "${TARGETS:-}" ]]; then
    cmake --build "$dir" -j"$jobs" --target $TARGETS
  else
    cmake --build "$dir" -j"$jobs"
  fi
}
ctest_in() { # ctest_in DIR [ctest args...]
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure -j"$jobs" "$@")
}

step "native build" build build/native -DQX_BUILD_BENCH=ON
step "native tests" ctest_in build/native
# Sanitizer builds compile at -O1: half the build time of -O2, and the reports keep their lines.
sanitize_flags=(-DCMAKE_BUILD_TYPE= "-DCMAKE_CXX_FLAGS=-O1 -g1" "-DCMAKE_C_FLAGS=-O1 -g1")
step "sanitizer build" build build/asan "${sanitize_flags[@]}" -DQX_SANITIZE=address,undefined
step "sanitizer tests" ctest_in build/asan
# Only the programs with threading tests are built for ThreadSanitizer.
TARGETS="qx_thread_tests" step "thread-sanitizer build" build build/tsan "${sanitize_flags[@]}" -DQX_SANITIZE=thread
step "thread-sanitizer tests" ctest_in build/tsan -L threads

for arch in win64 win32; do
  tc=cmake/toolchain-mingw64.cmake wine=/usr/lib/wine/wine64
  [[ $arch == win32 ]] && tc=cmake/toolchain-mingw32.cmake wine=wine
  # The shipped optimisation, without debug information.
  step "$arch build" build "build/$arch" -DCMAKE_TOOLCHAIN_FILE="$tc" -DCMAKE_BUILD_TYPE= \
    -DCMAKE_CXX_FLAGS=-O2 -DCMAKE_C_FLAGS=-O2
  step "$arch smoke tests" ./scripts/wine-smoke.sh "build/$arch/bin" "$wine"
done

echo "test.sh: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
