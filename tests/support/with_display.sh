#!/bin/bash
# Runs a test inside a virtual X display of its own (1024 x 768, 24-bit colour), so tests
# that show windows need no display from the machine they run on. A Windows test runs
# under the Wine runner given, in a Wine prefix of its own ("-display" after the usual
# one), whose server is ended with the display.
# usage: with_display.sh [--wine WINE_RUN] TEST [ARGUMENTS...]
set -u
if [ "${1:-}" = --inside-display ]; then
  shift
  if [ "$1" = --wine ]; then
    wine_run=$2
    shift 2
    "$wine_run" "$@"
    rc=$?
    WINEPREFIX="$TOVARIN_WINEPREFIX" /usr/lib/wine/wineserver -k 2>/dev/null
    exit $rc
  fi
  exec "$@"
fi
if [ "${1:-}" = --wine ]; then
  export TOVARIN_WINEPREFIX="${TOVARIN_WINEPREFIX:-${TMPDIR:-/tmp}/tovarin-wineprefix}-display"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" --inside-display "$@"
