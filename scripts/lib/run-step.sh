#!/usr/bin/env bash
# One step of test.sh, run as the leader of a session (and process group) of its own that holds all
# the step starts (xvfb-run, Xvfb, wine's processes, ctest and its test programs...):
#   run-step.sh [--output FILE] PARENT_PID COMMAND...
# COMMAND is a program or a function of test-steps.sh; with --output its output goes to FILE.
# test.sh starts it under `setsid setpriv --pdeathsig TERM`. Being outside test.sh's group, the step
# is not reached by a signal to that group, so the leader ends its group itself when it gets TERM:
# from test.sh ending the step, or from the kernel when test.sh ends, even by a KILL (the parent-death
# signal reaches only this leader, not what it started). A step so ended also removes its FILE,
# which nobody would collect.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=
if [[ ${1:-} == --output ]]; then
  out=$2
  shift 2
fi
parent=$1
shift
source "$here/processes.sh"
source "$here/test-steps.sh"

child=
end_step() { # TERM to the group, KILL to what is left of it (this leader too) after 5 s
  trap '' TERM
  kill -TERM -- "-$$" 2>/dev/null
  local tries
  for ((tries = 0; tries < 50; tries++)); do
    [[ -n $child ]] && running "$child" || break
    sleep 0.1
  done
  [[ -n $out ]] && rm -f "$out"
  kill -KILL -- "-$$"
}
trap end_step TERM
# test.sh may have ended before the parent-death signal was set, and then none will come.
[[ $PPID == "$parent" ]] || end_step
# Run in the background and waited for: a wait ends at once for a trapped signal.
if [[ -n $out ]]; then
  "$@" >"$out" 2>&1 &
else
  "$@" &
fi
child=$!
wait "$child"
