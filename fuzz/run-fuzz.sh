#!/usr/bin/env bash
# run-fuzz.sh <target> <seeds-program> <work-dir> <regressions-dir>
# Writes the target's seeds afresh (the seeds program is the target itself unless seeds come from the
# Qt-based encoders of tests/support), then runs libFuzzer over the grown corpus (kept in the work folder
# between runs), the seeds and the inputs that once failed, and fuzzes for $FUZZ_SECONDS seconds (3 when
# unset). Any crash, sanitizer report, leak, slow input (over $FUZZ_TIMEOUT s, 10 when unset) or memory
# blow-up fails the run; the failing input lands in <work-dir>/artifacts/<target>/. The readers' diagnostic
# lines on standard output are dropped (libFuzzer reports on standard error).
set -euo pipefail
target=$1 seeder=$2 work=$3 regressions=$4
name=$(basename "$target")
seconds=${FUZZ_SECONDS:-3}

seeds="$work/seeds/$name" corpus="$work/corpus/$name" artifacts="$work/artifacts/$name"
rm -rf "$seeds"
mkdir -p "$corpus" "$artifacts"
"$seeder" -write_seeds="$seeds"

dirs=("$corpus" "$seeds")
if [ -d "$regressions" ]; then
  dirs+=("$regressions")
fi
# Leaks are checked by libFuzzer itself, input by input. A target may add AddressSanitizer options of its
# own in a line of its source:   // kvl-fuzz: asan <name>=<value>:...
source="$(dirname "$0")/$name.cpp"
own=$(sed -n 's|^// kvl-fuzz: asan \(.*\)$|\1|p' "$source" 2>/dev/null | tr '\n' ':' || true)
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:abort_on_error=0${own:+:${own%:}}"
# And libFuzzer options of its own, before the common ones:   // kvl-fuzz: libfuzzer -<name>=<value> ...
read -r -a flags <<<"$(sed -n 's|^// kvl-fuzz: libfuzzer \(.*\)$|\1|p' "$source" 2>/dev/null | tr '\n' ' ' || true)"
exec "$target" "${flags[@]}" -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 \
     -malloc_limit_mb=1024 -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$artifacts/" "${dirs[@]}"
