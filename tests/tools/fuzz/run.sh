#!/bin/bash
# Runs the build tool's libFuzzer target (built by tests/fuzz) for a fixed time from seeds
# made afresh. Usage: run.sh BUILD_FOLDER; FUZZ_SECONDS overrides 25 s.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$1
seconds=${FUZZ_SECONDS:-25}
seeds=$build/seeds/stub_resources_fuzz
rm -rf "$seeds"
mkdir -p "$build/images"
python3 "$root/tests/tools/make_images.py" "$build/images"
python3 "$root/tests/tools/fuzz/make_seeds.py" "$seeds" "$build/images"
bash "$root/scripts/fuzz.sh" "$build/stub_resources_fuzz" "$seeds" "$seconds" \
  -max_len=32768 -rss_limit_mb=1024 -malloc_limit_mb=256
