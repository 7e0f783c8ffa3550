#!/usr/bin/env bash
# Checks what scripts/setup.sh decides and runs, against stand-ins for dpkg-query and apt-get, so
# that the machine's packages are never touched.
set -uo pipefail
setup=$1
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"

# dpkg-query: the packages named in $work/installed are installed.
cat >"$work/bin/dpkg-query" <<'SH'
#!/usr/bin/env bash
pkg=${!#}
grep -qx "$pkg" "$FAKE_DIR/installed" && printf 'install ok installed' && exit 0
exit 1
SH
# apt-get: logs each call; fails with the lock message while $work/lock_failures counts down, and
# fails each update while $work/update_failures counts down.
cat >"$work/bin/apt-get" <<'SH'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_DIR/calls"
countdown() {
    local n; n=$(cat "$FAKE_DIR/$1" 2>/dev/null || echo 0)
    [ "$n" -gt 0 ] || return 1
    echo $((n - 1)) >"$FAKE_DIR/$1"
}
if countdown lock_failures; then
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)"
    exit 100
fi
case " $* " in
    *" update "*) if countdown update_failures; then echo "E: Failed to fetch the package lists"; exit 100; fi ;;
    *" install "*) if [ -e "$FAKE_DIR/install_fails" ]; then echo "E: Unable to locate package ffmpeg"; exit 100; fi ;;
esac
exit 0
SH
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

all="cmake ninja-build g++ clang lld libclang-rt-14-dev pkg-config libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool ffmpeg ccache"

# run NAME INSTALLED LOCK_FAILURES UPDATE_FAILURES INSTALL_FAILS LOCK_SECONDS
run() {
    rm -f "$work/calls" "$work/install_fails"
    printf '%s\n' $2 >"$work/installed"
    echo "$3" >"$work/lock_failures"
    echo "$4" >"$work/update_failures"
    [ "$5" = 1 ] && touch "$work/install_fails"
    FAKE_DIR=$work PATH="$work/bin:$PATH" HALCY_SETUP_RETRY_PAUSE=0 HALCY_SETUP_LOCK_SECONDS=$6 \
        bash "$setup" >"$work/out" 2>&1
    status=$?
    calls=$(cat "$work/calls" 2>/dev/null || true)
}
failed_cases=""
fail() {
    echo "FAIL $1: $2"; echo "--- output"; cat "$work/out"; echo "--- calls"; echo "$calls"
    case " $failed_cases " in *" $1 "*) ;; *) failed_cases="$failed_cases $1"; failures=$((failures + 1)) ;; esac
}
expect_calls() { [ "$(echo "$calls" | grep -c .)" -eq "$2" ] || fail "$1" "expected $2 apt-get calls"; }

run nothing_missing "$all" 0 0 0 600
[ $status -eq 0 ] || fail nothing_missing "exit $status"
[ -z "$calls" ] || fail nothing_missing "apt-get was run"

run two_missing "${all/ ffmpeg/}" 0 0 0 600
[ $status -eq 0 ] || fail two_missing "exit $status"
expect_calls two_missing 2
echo "$calls" | sed -n 2p | grep -q -- "install -y -qq --no-install-recommends ffmpeg$" || fail two_missing "install line"

run lock_held "cmake" 3 0 0 600
[ $status -eq 0 ] || fail lock_held "exit $status"
expect_calls lock_held 5
grep -q "waiting for it" "$work/out" || fail lock_held "no word about waiting"
[ "$(grep -c 'waiting for it' "$work/out")" -eq 1 ] || fail lock_held "waiting said more than once"

run update_fails_once "cmake" 0 1 0 600
[ $status -eq 0 ] || fail update_fails_once "exit $status"
expect_calls update_fails_once 3

run update_fails_twice "cmake" 0 2 0 600
[ $status -ne 0 ] || fail update_fails_twice "exit 0"
expect_calls update_fails_twice 2
grep -q "^setup: cannot install ninja-build .*ccache: the package-list update failed: E: Failed to fetch" "$work/out" \
    || fail update_fails_twice "no one-line reason"

run lock_never_free "cmake" 1000 0 0 0
[ $status -ne 0 ] || fail lock_never_free "exit 0"
expect_calls lock_never_free 2
grep -q "^setup: cannot install .*Could not get lock" "$work/out" || fail lock_never_free "no one-line reason"

run install_fails "$all" 0 0 1 600
[ $status -eq 0 ] || fail install_fails "nothing was missing, yet exit $status"
run install_fails "${all/ xvfb/}" 0 0 1 600
[ $status -ne 0 ] || fail install_fails "exit 0"
grep -q "^setup: cannot install xvfb: E: Unable to locate package" "$work/out" || fail install_fails "no one-line reason"

echo "$((7 - failures)) passed, $failures failed"
[ $failures -eq 0 ]
