#!/usr/bin/env bash
# Builds the picture-service fuzzer with clang, libFuzzer, ASan and UBSan, seeds it with every
# picture of the peer test suites and with inputs larger than a read block, and runs it.
#   FUZZ_SECONDS  total run time (default 900)   FUZZ_JOBS  parallel workers (default 2)
#   TAVREL_TESTDATA  where the suites live (default ../../shared/testdata)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$here/build"
corpus="$here/picture-corpus"
testdata="${TAVREL_TESTDATA:-$here/../../shared/testdata}"

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=/usr/bin/clang++ >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-2}" --target picture_fuzz make_seeds

mkdir -p "$corpus" "$build/picture-artifacts"
"$build/make_seeds" "$corpus"
if [ -d "$testdata" ]; then
  while IFS= read -r -d '' seed; do
    { printf '\x40'; cat "$seed"; } > "$corpus/seed-$(sha1sum "$seed" | cut -c1-16)"
  done < <(find "$testdata" -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.gif' -o -iname '*.bmp' \
                -o -iname '*.ico' -o -iname '*.pcx' -o -iname '*.png' \) -size -2M -print0)
fi

# Leak checking is off: Qt keeps its plugins and caches to the end of the process.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
exec "$build/picture_fuzz" -fork="${FUZZ_JOBS:-2}" -max_total_time="${FUZZ_SECONDS:-900}" -max_len=1048576 -detect_leaks=0 \
  -rss_limit_mb=2048 -timeout=20 -artifact_prefix="$build/picture-artifacts/" "$corpus" "$@"
