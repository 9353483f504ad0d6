# Shared by the end-to-end tests of the abic tool; sourced, not run.
#
# The tests run the built binary ($ABIC) on images made by netpbm and
# libtiff's tools, which also read our outputs back: an independent check of
# pixel values and polarity.  $SAMPLE_PAGE draws the bi-level test page.
set -euo pipefail

: "${ABIC:?set ABIC to the abic binary}"
: "${SAMPLE_PAGE:?set SAMPLE_PAGE to the abic_sample_page binary}"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/abic-tool-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

pass() {
  echo "ok: $*"
}

# check NAME COMMAND...: passes when COMMAND succeeds.
check() {
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

# exit_code COMMAND...: prints the command's exit code (its output dropped).
exit_code() {
  local code=0
  "$@" >/dev/null 2>&1 || code=$?
  echo "$code"
}

# expect_exit NAME CODE COMMAND...
expect_exit() {
  local name=$1 want=$2
  shift 2
  local got
  got=$(exit_code "$@")
  if [ "$got" = "$want" ]; then pass "$name (exit $got)"; else fail "$name: exit $got, wanted $want"; fi
}

# contains FILE TEXT: FILE holds TEXT as a fixed string.
contains() {
  grep -qF -- "$2" "$1"
}

# No temporary file of ours is left in DIR.
no_temp_files() {
  ! ls -A "$1" | grep -q 'abic-tmp'
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# The reference images every test may use.
make_references() {
  # Bi-level: an odd width, so rows end inside a byte.
  "$SAMPLE_PAGE" 1001x731 page.pbm
  "$ABIC" encode -q page.pbm page.abic
  # Gray: 16 levels (maxval 15) in an elliptic ramp, odd width again.
  pgmramp -ellipse 97 61 | pnmdepth 15 > gray.pgm
  "$ABIC" encode -q --gray gray.pgm gray.abic
}
