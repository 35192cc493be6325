#!/usr/bin/env bash
# Builds the PCX fuzzer with clang, libFuzzer, ASan and UBSan, seeds it with every
# PCX file of the peer test suites and runs it.
#   FUZZ_SECONDS  total run time (default 900)   FUZZ_JOBS  parallel workers (default 2)
#   TAVREL_TESTDATA  where the suites live (default ../../shared/testdata)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$here/build"
corpus="$here/corpus"
testdata="${TAVREL_TESTDATA:-$here/../../shared/testdata}"

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=/usr/bin/clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

mkdir -p "$corpus" "$build/artifacts"
if [ -d "$testdata" ]; then
  while IFS= read -r -d '' seed; do
    cp "$seed" "$corpus/seed-$(sha1sum "$seed" | cut -c1-16)"
  done < <(find "$testdata" -type f \( -iname '*.pcx' -o -name 'pcx_overrun*.bin' \) -print0)
fi

exec "$build/pcx_fuzz" -fork="${FUZZ_JOBS:-2}" -max_total_time="${FUZZ_SECONDS:-900}" \
  -rss_limit_mb=2048 -timeout=20 -artifact_prefix="$build/artifacts/" "$corpus" "$@"
