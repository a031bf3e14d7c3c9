#!/bin/bash
# Independent readers of the resources tovarin-pack writes into the Windows stubs: icoutils'
# wrestool lists them and gives the icon back as the very .ico it came from, and binutils'
# objdump reads the headers and the resource directory. Stubs not built yet are skipped.
# usage: check_resources.sh TOVARIN-PACK IMAGES STUB-X86 STUB-X64   (exit 77: nothing to check)
set -uo pipefail
tool=$1 images=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
checked=0 fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; fail=1; return 1; fi; }
printf 'not really a class' > "$work/Main.class"
for stub in "$3" "$4"; do
  [ -f "$stub" ] || continue
  case "$stub" in *win32*|*x86*) objdump=i686-w64-mingw32-objdump; name=x86 ;; *) objdump=x86_64-w64-mingw32-objdump; name=x64 ;; esac
  program=$work/app-$name.exe
  "$tool" --stub "$stub" --output "$program" --main-class app.Main --add app/Main.class="$work/Main.class" \
    --icon "$images/app.ico" --product-name "Tovarin Test" --product-version 3.1 --company Mirathel \
    --splash-bitmap "$images/splash.bmp" --splash-image "$images/splash.png" || { echo "FAIL: packing $name"; exit 1; }
  listing=$(wrestool -l "$program")
  for entry in "--type=2 --name=100" "--type=3 --name=1" "--type=3 --name=3" "--type=6 --name=1" \
               "--type=10 --name=100" "--type=14 --name=1" "--type=16 --name=1" "--type=24 --name=1"; do
    check "$name: wrestool lists $entry" 'grep -qe "$entry " <<<"$listing"'
  done
  # wrestool pads the .ico it rebuilds with zero bytes; everything before them must match.
  wrestool -x --type=14 --name=1 "$program" > "$work/back.ico"
  size=$(stat -c %s "$images/app.ico")
  check "$name: the icon comes back byte for byte" \
    'cmp -s -n "$size" "$work/back.ico" "$images/app.ico" && ! tail -c +$((size + 1)) "$work/back.ico" | tr -d "\0" | grep -q .'
  wrestool -x --type=2 --name=100 "$program" > "$work/back.bmp"
  check "$name: the bitmap comes back as the .bmp file" 'cmp -s "$work/back.bmp" "$images/splash.bmp"'
  wrestool -x --raw --type=10 --name=100 "$program" > "$work/back.png"
  check "$name: the raw image comes back" 'cmp -s "$work/back.png" "$images/splash.png"'
  wrestool -x --raw --type=16 --name=1 "$program" | iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr -d '\0' > "$work/version.txt"
  check "$name: the version holds the product name" 'grep -q "Tovarin Test" "$work/version.txt"'
  headers=$("$objdump" -p "$program") || { echo "FAIL: objdump cannot read $program"; fail=1; continue; }
  rsrc=$("$objdump" -h "$program" | awk '$2 == ".rsrc" { print $3 }')
  check "$name: objdump's resource directory has the section's size" \
    'grep -qiE "Entry 2 [0-9a-f]+ 0*${rsrc#0*} Resource Directory" <<<"$headers"'
  tree=$(sed -n '/Resource Directory section/,/^$/p' <<<"$headers")
  # Seven types (bitmap, icon, strings, raw data, icon group, version, manifest) at the top
  # level, and nine resources: three icon images and one of each other.
  check "$name: objdump reads the resource tree's seven types" '[ $(grep -cE "^[0-9a-f]+   Entry: ID: " <<<"$tree") -eq 7 ]'
  check "$name: objdump finds nothing corrupt" '! grep -qi corrupt <<<"$tree"'
  check "$name: objdump sees every resource as a leaf" '[ $(grep -c "Leaf: Addr" <<<"$tree") -eq 9 ]'
  checked=1
done
[ $checked = 1 ] || { echo "skipped: no Windows stub built"; exit 77; }
exit $fail
