#!/bin/bash
# Builds the three stubs and the build tool, installs them into build/demo/prefix, makes the
# sample application of two jars (samples/demo: an app jar with a resource and a manifest,
# a library jar) into a program for each target with the installed tool, and runs the
# Linux one, then the 64-bit Windows one under Wine with a real Windows Java runtime as the
# "jre" folder beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
. scripts/env.sh
for preset in win32 win64 host; do
  cmake --preset "$preset" -DTOVARIN_JDK_HOME="$JAVA_HOME" -DTOVARIN_TESTS=OFF >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" --target tovarin-stub tovarin-pack tovarin-support
done

out=build/demo
rm -rf "$out" && mkdir -p "$out"
cmake --install build/host --prefix "$out/prefix" >/dev/null
bash samples/demo/build_jars.sh "$JAVA_HOME/bin/javac" "$JAVA_HOME/bin/jar" "$out/jars"

for target in linux-x64 windows-x86 windows-x64; do
  case "$target" in
    windows-x86) program="$out/demo-win32.exe" ;;
    windows-x64) program="$out/demo-win64.exe" ;;
    *) program="$out/demo" ;;
  esac
  "$out/prefix/bin/tovarin-pack" --target "$target" --output "$program" --config samples/demo/demo.cfg \
    --add "$out/jars/app.jar" --add libs/banner.jar="$out/jars/banner.jar"
  printf 'made %-28s %8d bytes\n' "$program" "$(stat -c %s "$program")"
done

echo "== running $out/demo"
set +e
"$out/demo" "$@"
result=$?
echo "== $out/demo exited with $result"
[ $result -eq 0 ] || exit $result

set -e
windows_jre=$(bash scripts/windows-jre.sh "$PWD/build/windows-jre")
ln -sfn "$windows_jre" "$out/jre"
echo "== running $out/demo-win64.exe under Wine (runtime: $windows_jre)"
export TOVARIN_WINEPREFIX="$PWD/build/demo-wineprefix"
cmake/wine-run.sh cmd /c exit >/dev/null 2>&1 || true   # a new prefix announces itself
set +e
cmake/wine-run.sh "$out/demo-win64.exe" "$@"
result=$?
echo "== $out/demo-win64.exe exited with $result"
exit $result
