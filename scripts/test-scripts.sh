#!/usr/bin/env bash
# Tests of the scripts: the fresh HOME the test runs get, setup.sh waiting for another package
# manager's lock (against a stand-in apt-get), the demo's check of its render, and test.sh itself
# on the Windows builds it has just made: the static DLL check accepts the product and refuses a
# DLL without its entry points, and on a machine that cannot run 32-bit programs (the probe's
# answer simulated) the 32-bit runs are skipped while a broken 32-bit DLL still fails the run; smoke
# tests that fail while running in the background fail the run, and test.sh's end by a signal (TERM
# or INT, or a KILL to its process group) ends the steps running in the background and the
# foreground with all they started, and leaves none of their output files behind.
set -uo pipefail
cd "$(dirname "$0")/.."
passed=0
failed=0
expect() { # expect NAME COMMAND...: the command must succeed
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); else echo "FAILED: $name"; failed=$((failed + 1)); fi
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The test runs' fresh HOME: a run that leaves it empty passes with its own status, a run that
# writes there fails and names what it wrote.
expect "fresh HOME: an empty run passes" ./scripts/with-fresh-home.sh bash -c '[[ -d $HOME && -z ${XDG_CONFIG_HOME:-} ]]'
expect "fresh HOME: a failing run keeps its status" bash -c "./scripts/with-fresh-home.sh bash -c 'exit 3'; [[ \$? -eq 3 ]]"
./scripts/with-fresh-home.sh bash -c 'mkdir -p "$HOME/.config/Nevrolt" && : >"$HOME/.config/Nevrolt/user.reg"' >"$log" 2>&1
code=$?
expect "fresh HOME: a run that writes there fails" test $code -ne 0
expect "fresh HOME: what was written is named" grep -q 'wrote into HOME: .*\.config/Nevrolt/user\.reg' "$log"

# setup.sh while another package manager holds the lock: a stand-in apt-get refuses with apt's
# lock message for its first tries; setup.sh waits, saying for what, and goes on once it is free,
# but gives up with a clear line when the lock stays held past its bound.
fake=$(mktemp -d)
cat >"$fake/apt-get" <<'FAKE'
#!/usr/bin/env bash
n=$(cat "$QX_FAKE_APT_STATE" 2>/dev/null || echo 0)
echo $((n + 1)) >"$QX_FAKE_APT_STATE"
if ((n < QX_FAKE_APT_HELD)); then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100
fi
echo "apt-get $*"
FAKE
chmod +x "$fake/apt-get"
setup() { # setup HELD WAIT: setup.sh of one missing package against the stand-in
  QX_FAKE_APT_STATE="$fake/state-$1-$2" QX_FAKE_APT_HELD=$1 QX_APT_LOCK_WAIT=$2 QX_APT_RETRY_SECONDS=0 \
    QX_SETUP_PACKAGES=qx-no-such-package QX_APT_GET="$fake/apt-get" ./scripts/setup.sh >"$log" 2>&1
}
setup 2 600
code=$?
expect "apt lock: setup.sh waits for it and installs" test $code -eq 0
expect "apt lock: the wait is said" grep -qx 'setup.sh: waiting for another package manager to release the package lock (/var/lib/dpkg/lock-frontend, held by process 4242 (apt-get)), at most 600 s' "$log"
expect "apt lock: install runs once the lock is free" grep -qx 'apt-get install -y -q qx-no-such-package' "$log"
setup 1000 0
code=$?
expect "apt lock held past the bound: setup.sh fails" test $code -ne 0
expect "apt lock held past the bound: it says so" grep -q '^setup.sh: the package lock (.*) is still held after 0 s' "$log"
rm -rf "$fake"

# The demo: its render's strongest partials follow the notes. With layer 2's generator seven octaves
# up (the value the demo once set for one octave) a fixed tone sounds whatever the keys, and the
# demo's own check fails.
./scripts/demo.sh >"$log" 2>&1
code=$?
expect "demo: renders and passes its check" test $code -eq 0
expect "demo: its partials follow the notes" grep -q '^partials: the strongest follow the notes' "$log"
./scripts/demo.sh --set 1328=1 >"$log" 2>&1
code=$?
expect "demo seven octaves up: fails" test $code -ne 0
expect "demo seven octaves up: names the fixed partial" grep -q '^qxhost: error: partials: the partial at 13290 Hz' "$log"

expect "linux product library passes the check" ./scripts/check-library.sh linux build/native/bin/Zarkel2.so
expect "linux library without main fails the check" \
  bash -c "! ./scripts/check-library.sh linux build/native/bin/qx_fixture_nomain.so"
for arch in win64 win32; do
  expect "$arch product DLL passes the check" ./scripts/check-library.sh $arch build/$arch/bin/Zarkel2.dll
  expect "$arch DLL without main fails the check" \
    bash -c "! ./scripts/check-library.sh $arch build/$arch/bin/qx_fixture_nomain.dll"
done

QX_STEPS=win32 QX_PROBE_32BIT=no ./scripts/test.sh >"$log" 2>&1
code=$?
expect "no 32-bit machine: test.sh exits 0" test $code -eq 0
expect "no 32-bit machine: the skip is said" \
  grep -qx 'SKIPPED: 32-bit Windows runs (this machine cannot execute 32-bit x86 programs)' "$log"
expect "no 32-bit machine: the skip is counted apart" grep -qx 'test.sh: 2 passed, 0 failed, 1 skipped' "$log"
expect "no 32-bit machine: nothing ran under wine" bash -c "! grep -q 'smoke tests' '$log'"

QX_STEPS=win32 QX_PROBE_32BIT=no QX_CHECK_DLL=build/win32/bin/qx_fixture_nomain.dll ./scripts/test.sh >"$log" 2>&1
code=$?
expect "no 32-bit machine, broken DLL: test.sh fails" test $code -ne 0
expect "no 32-bit machine, broken DLL: the check is the failure" grep -qx 'FAILED: win32 DLL check' "$log"

# The 64-bit smoke tests run in the background while the next steps build: when they fail, test.sh
# still fails, names them and shows their output after their heading.
QX_STEPS=win64 QX_WINE=false ./scripts/test.sh >"$log" 2>&1
code=$?
expect "failing smoke tests in the background: test.sh fails" test $code -ne 0
expect "failing smoke tests in the background: they are the failure" grep -qx 'FAILED: win64 smoke tests' "$log"
expect "failing smoke tests in the background: their output follows their heading" \
  bash -c "sed -n '/^=== win64 smoke tests\$/,\$p' '$log' | grep -qx -- '--- qx_deps_tests.exe'"
expect "failing smoke tests in the background: counted once" grep -qx 'test.sh: 2 passed, 1 failed, 0 skipped' "$log"

# test.sh ended while a step runs, in the background (the smoke tests, under xvfb-run as without a
# display) or in the foreground (the native build): stand-ins for wine and for cmake that would run
# for minutes, each with a child of its own, and a folder of its own for test.sh's temporary files.
# test.sh is ended by TERM or INT to itself (acted on at once, even during a foreground step), or by
# a KILL to its whole process group, as a runner's timeout sends. Either way test.sh ends with the
# signal's status, the step's script, the stand-in and its child are gone, nothing is left in the
# step's session, and the step's output file is not left there (xvfb-run's own folder is: it cleans
# up only when it ends by itself). A background job's INT is ignored unless reset; a terminal's
# Ctrl-C is not. test.sh runs in a session of its own, so a KILL to its group reaches nothing here.
stand_in=$(mktemp -d)
mkdir "$stand_in/bin"
cat >"$stand_in/bin/wine" <<'STAND_IN'
#!/usr/bin/env bash
sleep 300 &
echo "$(ps -o sid= -p $$) $PPID $$ $!" >>"$QX_STAND_IN_PIDS"
wait
STAND_IN
chmod +x "$stand_in/bin/wine"
cp "$stand_in/bin/wine" "$stand_in/bin/cmake"
source scripts/lib/processes.sh
gone() { local pid; for pid in "${started[@]}"; do ! running "$pid" || return 1; done; session_empty "$session"; }
within() { # within TENTHS COMMAND...: whether the command succeeds within that many tenths of a second
  local tries
  for ((tries = 0; tries < $1; tries++)); do
    "${@:2}" && return 0
    sleep 0.1
  done
  return 1
}
# NAME  STEPS  SIGNAL  WHERE (test.sh itself or its process group)
while read -r name steps signal where; do
  case=$stand_in/$name-$signal-$where
  pids=$case.pids
  mkdir "$case"
  env_args=(QX_STEPS="$steps" QX_STAND_IN_PIDS="$pids" TMPDIR="$case")
  if [[ $steps == win64 ]]; then
    env_args+=(QX_WINE="$stand_in/bin/wine")
  else
    env_args+=(PATH="$stand_in/bin:$PATH")
  fi
  setsid env -u DISPLAY --default-signal=INT "${env_args[@]}" ./scripts/test.sh >"$log" 2>&1 &
  test_sh=$!
  target="test.sh"
  [[ $where == group ]] && target="test.sh's group"
  what="$signal to $target while the ${name//-/ } run"
  expect "$what: the stand-in starts" within 1200 test -s "$pids"
  if [[ $where == group ]]; then kill -s "$signal" -- "-$test_sh"; else kill -s "$signal" "$test_sh"; fi
  expect "$what: test.sh ends at once" within 100 eval '! running $test_sh'
  running "$test_sh" && kill -KILL "$test_sh"
  { wait "$test_sh"; } 2>/dev/null
  code=$?
  expect "$what: the signal's status" test $code -eq $((128 + $(kill -l "$signal")))
  started=()
  session=
  if [[ -s $pids ]]; then
    read -r -a started <"$pids"
    session=${started[0]}
    started=("${started[@]:1}")
  fi
  expect "$what: the step's script, the stand-in and its child are gone, and nothing of its session" \
    within 100 gone
  expect "$what: no output file is left" test -z "$(find "$case" -maxdepth 1 -type f)"
  # What an old test.sh left: the step's script first, then its session's group.
  for pid in "${started[@]}"; do running "$pid" && kill -KILL "$pid"; done
  [[ -n $session ]] && ! session_empty "$session" && kill -KILL -- "-$session" 2>/dev/null
done 2>/dev/null <<'CASES' # not the shell's note of the test.sh it saw killed
smoke-tests win64 TERM pid
smoke-tests win64 INT pid
smoke-tests win64 KILL group
native-build-steps native TERM pid
native-build-steps native KILL group
CASES
rm -rf "$stand_in"

echo "test-scripts: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
