#!/usr/bin/env bash
# Runs a command with HOME pointing at a fresh empty folder (the XDG folders unset, so they fall
# back into it), then fails when the command left anything there: tests never write into the
# home of the user who runs them. Exits with the command's status, or 1 when HOME was written.
#   with-fresh-home.sh COMMAND...
set -uo pipefail
home=$(mktemp -d "${TMPDIR:-/tmp}/qx-fresh-home.XXXXXX") || { echo "with-fresh-home: no temporary folder"; exit 1; }
trap 'rm -rf "$home"' EXIT
trap 'exit 143' TERM # ended with test.sh's step: the folder goes too
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME="$home" "$@"
status=$?
written=$(cd "$home" && find . -mindepth 1 -printf '%P\n' | sort | head -5 | tr '\n' ' ')
if [[ -n $written ]]; then
  echo "with-fresh-home: the run wrote into HOME: ${written% }"
  [[ $status -eq 0 ]] && status=1
fi
exit $status
