#!/bin/bash
# Builds the jars the class-loading end-to-end tests put in their programs' payloads:
#   app.jar       bridge.Probe, nested.alpha.Twice, nested.Café, resources, a manifest, and
#                 copies/Probe.class, a class file kept as data under another class's name
#   a.jar         nested.alpha.Twice (a second copy), libonly.Lib, shared.txt, inner.jar
#   inner.jar     deep.Deep, twin.Twin, a manifest (inside a.jar: a second-level jar)
#   b.jar         twin.Twin (a second copy, the one a class read reaches), a manifest
#   mr.jar        multi-release: mr.Version and mr/which.txt, base and for releases 9, 21, 99
#   plainmr.jar   the same layout for plain/which.txt without the manifest attribute
#   time.jar      entries with a known DOS time and with an extended timestamp
#   big.jar       big.txt (4 MiB of words) and huge.txt (48 MiB), deflated
#   many<k>.jar   2,000 generated classes and resources in four jars, for the threads test
#   urls.jar      urls.UrlProbe: relative URLs, escapes, folders, paths, a jar connection
# usage: make_jars.sh JAVAC JAR OUTDIR
set -euo pipefail
javac=$1 jar=$2 out=$3
java=$(dirname "$javac")/java
src=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out" && mkdir -p "$out"/{app,a,inner,b,many,mr,plainmr,gen,urls}

"$javac" -encoding UTF-8 -d "$out/app" "$src"/app/bridge/*.java "$src"/app/nested/alpha/*.java "$src"/app/nested/*.java
cp "$src"/app/res/* "$out/app/"
: > "$out/app/nested/Empty.class"   # a class entry of length 0
mkdir "$out/app/copies" && cp "$out/app/bridge/Probe.class" "$out/app/copies/"
"$jar" --create --file "$out/app.jar" --manifest "$src/app/MANIFEST.MF" -C "$out/app" .

"$javac" -encoding UTF-8 -d "$out/inner" "$src"/inner/deep/*.java "$src"/inner/twin/*.java
printf 'deep data\n' > "$out/inner/deep.txt"
"$jar" --create --file "$out/inner.jar" --manifest "$src/inner/MANIFEST.MF" -C "$out/inner" .

"$javac" -encoding UTF-8 -d "$out/b" "$src"/b/twin/*.java
"$jar" --create --file "$out/b.jar" --manifest "$src/b/MANIFEST.MF" -C "$out/b" .

# Versioned copies are laid out by hand: the jar tool's own --release checks refuse a
# release beyond the JDK that runs it.
for v in base 9 21 99; do
  dir=$out/mr/$v
  [ $v = base ] || dir=$out/mr/META-INF/versions/$v
  mkdir -p "$dir/mr" "$out/plainmr/${dir#$out/mr/}/plain"
  "$javac" -encoding UTF-8 -d "$out/gen/$v" "$src"/mr/$([ $v = base ] && echo base || echo v$v)/mr/Version.java
  cp "$out/gen/$v/mr/Version.class" "$dir/mr/"
  printf '%s\n' "$v" > "$dir/mr/which.txt"
  printf '%s\n' "$v" > "$out/plainmr/${dir#$out/mr/}/plain/which.txt"
done
mv "$out"/mr/base/mr "$out"/mr/ && rmdir "$out"/mr/base
mv "$out"/plainmr/base/plain "$out"/plainmr/ && rmdir "$out"/plainmr/base
"$jar" --create --file "$out/mr.jar" --manifest "$src/mr/MANIFEST.MF" -C "$out/mr" .
"$jar" --create --file "$out/plainmr.jar" --no-manifest -C "$out/plainmr" .

"$javac" -d "$out/gen" "$src"/gen/Fixtures.java
"$java" -cp "$out/gen" Fixtures "$out"

"$javac" -encoding UTF-8 -d "$out/a" "$src"/a/nested/alpha/*.java "$src"/a/libonly/*.java
printf 'from a.jar\n' > "$out/a/shared.txt"
cp "$out/inner.jar" "$out/a/"
"$jar" --create --file "$out/a.jar" --no-manifest -C "$out/a" .

# Many small classes: many.p<k>.C<i> returns i; resource many/r<i>.txt holds "r<i>".
gen="$out/many-src"
for k in 0 1 2 3; do
  mkdir -p "$gen/$k/many/p$k" "$out/many/$k/many"
  for ((i = k * 500; i < (k + 1) * 500; i++)); do
    printf 'package many.p%d; public class C%d { public static int id() { return %d; } }\n' "$k" "$i" "$i" \
      > "$gen/$k/many/p$k/C$i.java"
    printf 'r%d\n' "$i" > "$out/many/$k/many/r$i.txt"
  done
done
"$javac" -d "$out/many/classes" $(find "$gen" -name '*.java')
for k in 0 1 2 3; do
  cp -r "$out/many/classes/many/p$k" "$out/many/$k/many/"
  "$jar" --create --file "$out/many$k.jar" --no-manifest -C "$out/many/$k" .
done

# What applications do with their resource URLs: urls.UrlProbe and its resources, folders
# with their own entries (the jar tool writes them), a manifest.
"$javac" -encoding UTF-8 -d "$out/urls" "$src"/urls/urls/*.java
cp -r "$src"/urls/res/. "$out/urls/"
"$jar" --create --file "$out/urls.jar" --manifest "$src/urls/MANIFEST.MF" -C "$out/urls" .
