#!/bin/sh
# expect_exit.sh CODE TEXT COMMAND...: runs COMMAND and passes when it ends with CODE and its
# standard error holds TEXT.
want_code=$1
want_text=$2
shift 2
err=$("$@" 2>&1 >/dev/null)
code=$?
if [ "$code" != "$want_code" ]; then
    echo "exit code $code, expected $want_code; stderr: $err"
    exit 1
fi
case "$err" in
*"$want_text"*) echo "ok: $err" ;;
*) echo "stderr lacks '$want_text': $err"; exit 1 ;;
esac
