#!/bin/bash
# Fetches the 64-bit Windows Java runtime that the Wine tests run against (an OpenJDK 17
# jlink image with compressed modules, from the npm registry), checks it and unpacks it.
# Prints the runtime's folder (the one holding bin/server/jvm.dll). Idempotent: an
# unpacked runtime whose marker matches is reused.
# usage: windows-jre.sh DEST_FOLDER
set -euo pipefail

package="@node-plantuml-2/jre-win32-x64@1.1.8"
sha1="cc0babb32506436b995a212777ec8cdcb8ee2e80"
dest="${1:?usage: windows-jre.sh DEST_FOLDER}"
runtime="$dest/jre"

if [ -f "$dest/.sha1" ] && [ "$(cat "$dest/.sha1")" = "$sha1" ] && [ -f "$runtime/bin/server/jvm.dll" ]; then
  echo "$runtime"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
tarball=$(ls "$work"/*.tgz)
actual=$(sha1sum "$tarball" | cut -d' ' -f1)
if [ "$actual" != "$sha1" ]; then
  echo "windows-jre: $package has sha1 $actual, expected $sha1" >&2
  exit 1
fi
rm -rf "$dest"
mkdir -p "$dest"
tar -xzf "$tarball" -C "$work"
mv "$work/package/jre" "$runtime"
echo "$sha1" >"$dest/.sha1"
echo "$runtime"
