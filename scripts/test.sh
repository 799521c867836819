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
source "$root/scripts/lib/processes.sh"
source "$root/scripts/lib/test-steps.sh"

# Every step runs in a session of its own, whose process group holds all it starts (wine-smoke.sh
# starts xvfb-run, Xvfb and wine's processes; wineserver leaves for a session of its own and ends by
# itself), led by scripts/lib/run-step.sh. An interrupt or an early exit ends those groups, and so
# does test.sh's own end by any signal, even a KILL to its group (as a runner's timeout sends): the
# leader gets a parent-death signal and ends its group. So no run is left going on beside the next.
# test.sh waits for a step with `wait`, which a TERM or INT interrupts at once.
in_group() { # in_group [--output FILE] COMMAND...: starts the step's leader in the background; $! is it
  local output=()
  if [[ $1 == --output ]]; then
    output=(--output "$2")
    shift 2
  fi
  setsid setpriv --pdeathsig TERM "$root/scripts/lib/run-step.sh" "${output[@]}" $$ "$@" &
}
current= # the leader of the step in the foreground
run() { # run COMMAND...: runs one step to its end; its status
  in_group "$@"
  current=$!
  wait "$current"
  local code=$?
  current=
  return $code
}
count() { # count NAME STATUS
  if [[ $2 -eq 0 ]]; then
    passed=$((passed + 1))
  else
    echo "FAILED: $1"
    failed=$((failed + 1))
  fi
}
step() { # step NAME COMMAND...: run one step, count it, keep going
  local name=$1
  shift
  echo "=== $name"
  run "$@"
  count "$name" $?
}

# A step that runs while the next ones do: its output is held back, then shown and counted when the
# background steps are collected. Wine runs the Windows tests one program at a time, on one processor,
# so the 64-bit smoke tests run while the 32-bit build and the fuzz targets compile.
background=()
step_in_background() { # step_in_background NAME COMMAND...
  local name=$1 out
  shift
  out=$(mktemp -t qx-test-step.XXXXXX)
  in_group --output "$out" "$@"
  background+=("$!:$name:$out")
}
collect_background() {
  local pid name out code
  while ((${#background[@]})); do
    IFS=: read -r pid name out <<<"${background[0]}"
    echo "=== $name"
    wait "$pid"
    code=$?
    cat "$out"
    rm -f "$out"
    count "$name" $code
    background=("${background[@]:1}")
  done
}
end_steps() { # TERM to each step's group (its leader ends it), KILL to what is left of it after 6 s
  local entry pid name out tries
  local entries=("${background[@]}")
  [[ -n $current ]] && entries+=("$current::")
  for entry in "${entries[@]}"; do
    IFS=: read -r pid name out <<<"$entry"
    kill -TERM -- "-$pid" 2>/dev/null
  done
  for entry in "${entries[@]}"; do
    IFS=: read -r pid name out <<<"$entry"
    for ((tries = 0; tries < 60; tries++)); do
      running "$pid" || break
      sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [[ -n $out ]] && rm -f "$out"
  done
  background=()
  current=
}
trap end_steps EXIT
trap 'echo "test.sh: interrupted"; end_steps; exit 130' INT
trap 'echo "test.sh: terminated"; end_steps; exit 143' TERM

run ./scripts/setup.sh windows || exit 1
run ./scripts/build-windeps.sh || exit 1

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
  # Only the programs with threading tests are built for ThreadSanitizer, and their suites that run
  # on one thread only are skipped there (QX_SINGLE_THREAD_SUITES in tests/CMakeLists.txt).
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
