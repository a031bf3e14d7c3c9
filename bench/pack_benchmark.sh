#!/bin/bash
# tovarin-pack with big inputs, time and peak memory (resident set) of each run:
#   1. 65,535 small files from one folder (the most a payload holds);
#   2. one jar of 65,535 entries, which the tool reads entry by entry with the launcher's
#      reader before storing it;
#   3. one stored jar of about 300 MB: the tool's memory should stay near that size.
# Uses the host build's tool: build the host preset first.
# usage: bench/pack_benchmark.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/host/tools/tovarin-pack
[ -x "$tool" ] || { echo "build the host preset first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import os, sys, zipfile
work = sys.argv[1]
files = os.path.join(work, "files")
os.makedirs(files)
for i in range(65535):
    folder = os.path.join(files, "d%03d" % (i % 256))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.txt" % i), "w") as f:
        f.write("file %d\n" % i)
with zipfile.ZipFile(os.path.join(work, "many.jar"), "w", zipfile.ZIP_DEFLATED) as jar:
    for i in range(65535):
        jar.writestr("p%03d/C%05d.class" % (i % 256, i), "class %d" % i)
# Incompressible bytes, stored, so the program really is that large.
with zipfile.ZipFile(os.path.join(work, "big.jar"), "w", zipfile.ZIP_STORED) as jar:
    for i in range(30):
        jar.writestr("blob%02d.bin" % i, os.urandom(10 * 1024 * 1024))
PY

measure() {   # label, then the tool's arguments
  local label=$1
  shift
  /usr/bin/time -f "%e s, %M KiB peak" -o "$work/time" "$tool" --stub build/host/src/tovarin-stub -o "$work/out" -m app.Main "$@" 2>"$work/err" \
    || { cat "$work/err"; return 1; }
  printf '%-34s %s, program %s bytes\n' "$label" "$(cat "$work/time")" "$(stat -c %s "$work/out")"
}
echo "tovarin-pack: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
measure "65,535 files (--no-support-classes)" --no-support-classes --add-dir "$work/files"
measure "a jar of 65,535 entries" --add "$work/many.jar"
measure "a stored jar of $(( $(stat -c %s "$work/big.jar") / 1048576 )) MiB" --add "$work/big.jar"
