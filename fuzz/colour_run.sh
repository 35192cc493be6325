#!/usr/bin/env bash
# Builds the colour fuzzer with clang, libFuzzer, ASan and UBSan, seeds it with the ICC profiles
# installed under /usr/share/color and runs it.
#   FUZZ_SECONDS  total run time (default 900)   FUZZ_JOBS  parallel workers (default 2)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$here/build"
corpus="$here/colour-corpus"

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=/usr/bin/clang++ >/dev/null
cmake --build "$build" -j "$(nproc)" --target colour_fuzz

mkdir -p "$corpus" "$build/colour-artifacts"
while IFS= read -r -d '' seed; do
  cp "$seed" "$corpus/seed-$(sha1sum "$seed" | cut -c1-16)"
done < <(find /usr/share/color -type f -size -200k \( -iname '*.icc' -o -iname '*.icm' \) -print0)

exec "$build/colour_fuzz" -fork="${FUZZ_JOBS:-2}" -max_total_time="${FUZZ_SECONDS:-900}" -max_len=262144 \
  -rss_limit_mb=2048 -timeout=20 -artifact_prefix="$build/colour-artifacts/" "$corpus" "$@"
