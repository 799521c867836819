# The steps of test.sh that are functions rather than programs: test.sh and each step's leader
# (run-step.sh, which runs them in a process group of their own) source this file.
#   TARGETS  limits what build builds

root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
jobs=${jobs:-$(nproc)}

build() { # build DIR [cmake args...]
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
