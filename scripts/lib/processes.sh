# Process checks shared by test.sh, its steps' leader (run-step.sh) and the test of the scripts.
# Sourced, not run.

running() { # running PID: the process is there and not a zombie
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null)
  [[ -n $state && $state != Z* ]]
}

session_empty() { # session_empty SID: no live process is left in that session
  ! ps -e -o sid=,stat= | awk -v sid="$1" '$1 == sid && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}
