#!/usr/bin/env bash
# Sets up what is missing, builds all three targets and runs every test:
# native, the same tests under AddressSanitizer + UndefinedBehaviorSanitizer, and the Windows
# builds' tests and smoke renders under wine (64- and 32-bit). Exits non-zero on any failure.
# The test programs run with HOME pointing at a fresh folder; writing anything there is a failure.
#   QX_STEPS  the groups to run (default: "native asan tsan fuzz win64 win32 scripts")
#   QX_WINE   the command that runs the Windows programs (default: wine64 or wine, by build)
# Where this machine cannot execute 32-bit x86 programs, the 32-bit Windows build is still made and
# its DLL checked statically; its runs are reported as skipped, never as passed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
export QX_WINDEPS="${QX_WINDEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/quendrix/windeps}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quendrix/wine}"

steps=" ${QX_STEPS:-native asan tsan fuzz win64 win32 scripts} "
passed=0
failed=0
skipped=0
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

# A step that runs while the next ones do: its output is held back, then shown and counted when the
# background steps are collected. Wine runs the Windows tests one program at a time, on one processor,
# so the 64-bit smoke tests run while the 32-bit build and the fuzz targets compile.
# Each runs in a session of its own, whose process group holds all it starts (wine-smoke.sh starts
# xvfb-run, Xvfb and wine's processes; wineserver leaves for a session of its own and ends by
# itself): an interrupt or an early exit ends that group and removes the step's output file, so no
# run is left going on beside the next one.
background=()
step_in_background() { # step_in_background NAME COMMAND...
  local name=$1 out
  shift
  out=$(mktemp -t qx-test-step.XXXXXX)
  setsid "$@" >"$out" 2>&1 &
  background+=("$!:$name:$out")
}
collect_background() {
  local pid name out
  while ((${#background[@]})); do
    IFS=: read -r pid name out <<<"${background[0]}"
    step "$name" output_of "$pid" "$out"
    background=("${background[@]:1}")
  done
}
output_of() { # output_of PID FILE: waits for PID, shows what it wrote to FILE; PID's status
  wait "$1"
  local code=$?
  cat "$2"
  rm -f "$2"
  return $code
}
running() { # running PID: the process is there and not a zombie
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null)
  [[ -n $state && $state != Z* ]]
}
end_background() { # TERM to each background step's group, KILL to what is left of it after 5 s
  local entry pid name out tries
  for entry in "${background[@]}"; do
    IFS=: read -r pid name out <<<"$entry"
    kill -TERM -- "-$pid" 2>/dev/null
  done
  for entry in "${background[@]}"; do
    IFS=: read -r pid name out <<<"$entry"
    for ((tries = 0; tries < 50; tries++)); do
      running "$pid" || break
      sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rm -f "$out"
  done
  background=()
}
trap end_background EXIT
trap 'echo "test.sh: interrupted"; end_background; exit 130' INT
trap 'echo "test.sh: terminated"; end_background; exit 143' TERM

./scripts/setup.sh windows || exit 1
./scripts/build-windeps.sh || exit 1

build() { # build DIR [cmake args...]; TARGETS limits what is built
  local dir=$1
  shift
  cmake -S . -B "$dir" $(generator "$dir") -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null || return 1
  if [[ -n "${TARGETS:-}" ]]; then
    cmake --build "$dir" -j"$jobs" --target $TARGETS
  else
    cmake --build "$dir" -j"$jobs"
  fi
}
# A new build folder is made with Ninja, which starts a program's compiles before the libraries
# it links are done; a folder made earlier keeps the generator it was made with.
generator() { [[ -f $1/CMakeCache.txt ]] || echo "-G Ninja"; }
ctest_in() { # ctest_in DIR [ctest args...]: the tests run with a fresh HOME that must stay empty
  local dir=$1
  shift
  (cd "$dir" && "$root/scripts/with-fresh-home.sh" ctest --output-on-failure -j"$jobs" "$@")
}

wanted() { [[ $steps == *" $1 "* ]]; }

# Whether this machine executes 32-bit x86 programs: the i386 dynamic loader (wine32 brings it)
# must run. QX_PROBE_32BIT=yes|no stands in for the answer in the test of this script.
can_run_32bit() {
  case "${QX_PROBE_32BIT:-}" in
    yes) return 0 ;;
    no) return 1 ;;
  esac
  local loader
  for loader in /lib/ld-linux.so.2 /usr/lib/i386-linux-gnu/ld-linux.so.2; do
    [[ -x $loader ]] && { "$loader" --version >/dev/null 2>&1; return; }
  done
  return 1
}

# Seeded renders of the native tests, which the Windows builds' tests compare theirs with.
reference="$root/build/render-reference"
if wanted native; then
  step "native build" build build/native -DQX_BUILD_BENCH=ON
  step "native library check" ./scripts/check-library.sh linux build/native/bin/Zarkel2.so
  rm -rf "$reference" && mkdir -p "$reference"
  QX_RENDER_REFERENCE_DIR="$reference" QX_RENDER_REFERENCE_MODE=write step "native tests" ctest_in build/native
fi
# Sanitizer builds compile at -O1: half the build time of -O2, and the reports keep their lines.
sanitize_flags=(-DCMAKE_BUILD_TYPE= "-DCMAKE_CXX_FLAGS=-O1 -g1" "-DCMAKE_C_FLAGS=-O1 -g1")
if wanted asan; then
  step "sanitizer build" build build/asan "${sanitize_flags[@]}" -DQX_SANITIZE=address,undefined
  step "sanitizer tests" ctest_in build/asan
fi
if wanted tsan; then
  # Only the programs with threading tests are built for ThreadSanitizer.
  TARGETS="qx_thread_tests" step "thread-sanitizer build" build build/tsan "${sanitize_flags[@]}" -DQX_SANITIZE=thread
  step "thread-sanitizer tests" ctest_in build/tsan -L threads
fi

for arch in win64 win32; do
  wanted $arch || continue
  tc=cmake/toolchain-mingw64.cmake wine=/usr/lib/wine/wine64
  [[ $arch == win32 ]] && tc=cmake/toolchain-mingw32.cmake wine=wine
  wine=${QX_WINE:-$wine}
  # The shipped optimisation, without debug information.
  # The GUI kit's build-time tools (glyph atlas, skin) run from the native build made above.
  native_tools=()
  wanted native && native_tools=(-DQX_NATIVE_TOOLS_DIR="$root/build/native/bin")
  step "$arch build" build "build/$arch" -DCMAKE_TOOLCHAIN_FILE="$tc" -DCMAKE_BUILD_TYPE= \
    -DCMAKE_CXX_FLAGS=-O2 -DCMAKE_C_FLAGS=-O2 "${native_tools[@]}"
  step "$arch DLL check" ./scripts/check-library.sh $arch "${QX_CHECK_DLL:-build/$arch/bin/Zarkel2.dll}"
  if [[ $arch == win32 ]] && ! can_run_32bit; then
    echo "SKIPPED: 32-bit Windows runs (this machine cannot execute 32-bit x86 programs)"
    skipped=$((skipped + 1))
    continue
  fi
  collect_background # one smoke run at a time: both would share the wine prefix's registry
  if [[ -d $reference ]]; then
    QX_RENDER_REFERENCE_DIR="$reference" QX_RENDER_REFERENCE_MODE=compare \
      step_in_background "$arch smoke tests" ./scripts/wine-smoke.sh "build/$arch/bin" "$wine"
  else
    step_in_background "$arch smoke tests" ./scripts/wine-smoke.sh "build/$arch/bin" "$wine"
  fi
done

# Outside input (chunks, preset, module and tuning files) under libFuzzer, bounded in time.
if wanted fuzz; then
  step "fuzzing" ./scripts/fuzz.sh
fi

collect_background

if wanted scripts; then
  step "test script checks" ./scripts/test-scripts.sh
fi

echo "test.sh: $passed passed, $failed failed, $skipped skipped"
[[ $failed -eq 0 ]]
