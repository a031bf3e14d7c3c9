#!/bin/bash
# Objects per second and round-trip time between two running copies of one program: 1-KB
# objects one way, then a small object there and back, through the shared message slot.
# Host: uses build/host (build the host preset first). With --wine: the win64 stub under
# Wine against a Windows runtime (build the win64 preset; the runtime's folder may follow,
# default the one scripts/windows-jre.sh unpacks under build/windows-jre).
# Before measuring, the copies exchange objects for WARM_UP_SECONDS (default 3) so that
# the receiving copy's compilers are done; 0 warms up with one batch of 200 objects. On
# Linux it also reports the CPU time both copies spent per object, the steadier figure.
# usage: [WARM_UP_SECONDS=S] bench/instances_benchmark.sh [--wine [JRE]] [OBJECTS [ROUNDTRIPS]]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/env.sh
wine=
if [ "${1:-}" = --wine ]; then
  wine=1
  shift
  jre=$PWD/build/windows-jre/jre
  if [ -e "${1:-}/bin/server/jvm.dll" ]; then
    jre=$(cd "$1" && pwd)
    shift
  fi
fi
objects=${1:-10000}
roundtrips=${2:-1000}
work=$(mktemp -d)
echo_pid=
cleanup() { [ -n "$echo_pid" ] && kill "$echo_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/classes"
"$JAVA_HOME/bin/javac" --release 8 -Xlint:-options -cp build/host/java/classes -d "$work/classes" \
  bench/instances/bench/CopiesBench.java
"$JAVA_HOME/bin/jar" --create --file "$work/bench.jar" -C "$work/classes" .
if [ -n "$wine" ]; then
  stub=build/win64/src/tovarin-stub.exe
  program="$work/bench.exe"
  printf 'mainclass bench.CopiesBench\nsingleinstance custom\njvmdll Z:%s/bin/server/jvm.dll\n' "$jre" > "$work/cfg.txt"
  export TOVARIN_WINEPREFIX=${TOVARIN_WINEPREFIX:-$PWD/build/win64/wineprefix}
  run=(cmake/wine-run.sh "$program")
else
  stub=build/host/src/tovarin-stub
  program="$work/bench"
  printf 'mainclass bench.CopiesBench\nsingleinstance custom\njvmdll %s/lib/server/libjvm.so\n' "$JAVA_HOME" > "$work/cfg.txt"
  run=("$program")
fi
printf 'option -Dcopies.warmup=%s\n' "${WARM_UP_SECONDS:-3}" >> "$work/cfg.txt"
build/host/tools/tovarin-pack --stub "$stub" --output "$program" --config "$work/cfg.txt" \
  --add bench.jar="$work/bench.jar" --support-classes build/host/java/classes >/dev/null

"${run[@]}" echo &
echo_pid=$!
sleep "${ECHO_START_SECONDS:-3}"
"${run[@]}" drive "$objects" "$roundtrips"
