#!/bin/bash
# A bare stub (nothing appended) starts and ends with the launch result of its failure,
# having shown the matching message: 1 when no runtime is found; 4 when one is found, as
# the VM cannot build its system class loader from a stub without support classes.
# usage: bare_stub.sh RUNNER... STUB   (RUNNER is empty for host, the Wine wrapper for win64)
set -u
output=$(env -u JAVA_HOME -u JRE_HOME -u DISPLAY "$@" 2>&1)
rc=$?
case "$rc" in
  1) expected="Java Runtime Environment not found." ;;
  4) expected="Java Virtual Machine starts failed." ;;
  *) echo "unexpected exit code $rc: $output"; exit 1 ;;
esac
# Linux shows the message on standard error; the Windows box cannot be read here.
if [[ "$*" != *wine* ]] && [[ "$output" != *"Error: $expected"* ]]; then
  echo "exit code $rc without the line 'Error: $expected': $output"
  exit 1
fi
echo "ok: exit code $rc"
