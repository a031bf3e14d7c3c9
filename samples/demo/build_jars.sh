#!/bin/bash
# Builds the demo application's two jars, app.jar (demo.App, its resource and manifest) and
# banner.jar (the library class demo.lib.Banner), and demo.jar holding both, for Java 8
# and later.
# usage: build_jars.sh JAVAC JAR OUTDIR
set -euo pipefail
javac=$1 jar=$2 out=$3
src=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out/app-classes" "$out/lib-classes"
mkdir -p "$out/app-classes" "$out/lib-classes"
"$javac" --release 8 -Xlint:-options -d "$out/lib-classes" "$src"/lib/demo/lib/*.java
"$javac" --release 8 -Xlint:-options -cp "$out/lib-classes" -d "$out/app-classes" "$src"/app/demo/*.java
cp "$src/app/demo/greeting.txt" "$out/app-classes/demo/"
"$jar" --create --file "$out/app.jar" --manifest "$src/app/MANIFEST.MF" -C "$out/app-classes" .
"$jar" --create --file "$out/banner.jar" -C "$out/lib-classes" .
# The same classes in one jar, for the shortest command line.
"$jar" --create --file "$out/demo.jar" --manifest "$src/app/MANIFEST.MF" -C "$out/app-classes" . -C "$out/lib-classes" .
