#!/bin/bash
# What a splash adds to the time until main runs, in a virtual display of its own:
# 1. the splash step itself, which keeps the main thread before the launch goes on:
#    tests/splash/splash_timing, a fresh process per run, times loading the JVM library
#    (which the launch does anyway, a moment later, when the splash has not) and then the
#    splash library with its image; under Wine also the built-in window until it is up.
#    Medians of RUNS runs.
# 2. whole programs whose main ends the process at once (System.exit), timed with
#    hyperfine: no splash library in the runtime, the library with nothing to show, the
#    library showing a picture (and the same without a display); under Wine no splash,
#    the built-in window (a runtime without bin/splashscreen.dll), the runtime's library
#    with nothing to show and showing the program's own image (the test stubs that carry
#    the splash resources). On a busy machine these differences drown in the noise.
# Wine is measured when the win64 build has a Windows runtime. Uses the host and win64
# builds: run scripts/test.sh, or build those presets first.
# usage: bench/splash_benchmark.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != --inside-display ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" --inside-display "$@"
fi
shift
. scripts/env.sh
runs=${1:-20}
host=build/host
win=build/win64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
images=$host/tests/splash/images

# pack STUB OUTPUT CONFIG_TEXT: a program of the probes whose main exits with 0.
pack() {
  printf 'mainclass probe.Exit\nargv 0\n%s' "$3" > "$work/$2.txt"
  "$host/tools/tovarin-pack" --stub "$1" --output "$work/$2" --config "$work/$2.txt" \
    --add-dir "$4" --support-classes "$5" >/dev/null
}

# median LABEL COMMAND...: runs the timing program RUNS times (it prints name=ms pairs)
# and prints each part's median.
median() {
  local label=$1 parts name
  shift
  for _ in $(seq "$runs"); do "$@" | tr -d '\r'; done | tr ' ' '\n' | grep = > "$work/parts"
  parts="$label, medians of $runs runs:"
  for name in $(cut -d= -f1 "$work/parts" | sort -u); do
    parts="$parts $name $(grep "^$name=" "$work/parts" | cut -d= -f2 | sort -n |
      awk '{ v[NR] = $1 } END { printf "%.1f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }') ms"
  done
  echo "$parts"
}

echo "== host: $JAVA_HOME"
median "splash step, host, showing a picture" $host/tests/splash/splash_timing runtime \
  "$JAVA_HOME/lib/server/libjvm.so" "$JAVA_HOME/lib/libsplashscreen.so" "$PWD/$images/file.png"
median "splash step, host, nothing to show" $host/tests/splash/splash_timing runtime \
  "$JAVA_HOME/lib/server/libjvm.so" "$JAVA_HOME/lib/libsplashscreen.so"
mkdir -p "$work/no-splash-runtime/lib/server"
ln -s "$JAVA_HOME/lib/server/libjvm.so" "$work/no-splash-runtime/lib/server/libjvm.so"
probes=$host/tests/e2e/probe-classes
pack $host/src/tovarin-stub none "jvmdll $work/no-splash-runtime/lib/server/libjvm.so" $probes $host/java/classes
pack $host/src/tovarin-stub library "jvmdll $JAVA_HOME/lib/server/libjvm.so" $probes $host/java/classes
pack $host/src/tovarin-stub shown "jvmdll $JAVA_HOME/lib/server/libjvm.so
splash $PWD/$images/file.png" $probes $host/java/classes
hyperfine --style basic --warmup 3 --runs "$runs" \
  --command-name "no splash" "$work/none" \
  --command-name "splash library, nothing to show" "$work/library" \
  --command-name "splash library showing a picture" "$work/shown" \
  --command-name "the same without a display" "env -u DISPLAY $work/shown"

jre=$(grep -s '^TOVARIN_WINDOWS_JRE:' $win/CMakeCache.txt | cut -d= -f2- || true)
if [ ! -e "$win/tests/splash/tovarin-stub-splash.exe" ] || [ -z "$jre" ]; then
  echo "== Wine: no win64 build with a Windows runtime; skipped"
  exit 0
fi
echo "== Wine: $jre"
export TOVARIN_WINEPREFIX=$PWD/$win/wineprefix-display
export WINEPREFIX=$TOVARIN_WINEPREFIX
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
without=Z:$PWD/$win/tests/e2e/runtime-without-splash/bin/server/jvm.dll
probes=$win/tests/e2e/probe-classes
pack $win/src/tovarin-stub.exe none.exe "jvmdll $without" $probes $win/java/classes
pack $win/tests/splash/tovarin-stub-splash-bitmap.exe builtin.exe "jvmdll $without" $probes $win/java/classes
pack $win/src/tovarin-stub.exe library.exe "jvmdll Z:$jre/bin/server/jvm.dll" $probes $win/java/classes
pack $win/tests/splash/tovarin-stub-splash.exe shown.exe "jvmdll Z:$jre/bin/server/jvm.dll" $probes $win/java/classes
wine=cmake/wine-run.sh
timing=$win/tests/splash/splash_timing.exe
median "splash step, Wine, runtime's library" $wine $timing runtime "Z:$jre/bin/server/jvm.dll" \
  "Z:$jre/bin/splashscreen.dll"
median "splash step, Wine, built-in window" $wine $timing builtin
hyperfine --style basic --warmup 3 --runs "$runs" \
  --command-name "no splash" "$wine $work/none.exe" \
  --command-name "built-in window" "$wine $work/builtin.exe" \
  --command-name "splash library, nothing to show" "$wine $work/library.exe" \
  --command-name "splash library showing the program's image" "$wine $work/shown.exe"
