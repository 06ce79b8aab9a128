#!/usr/bin/env bash
# Runs clang-tidy-14 (the checks of .clang-tidy) on the C++ files changed against main: committed on this
# branch since it left main, staged, unstaged or new. Findings fail the run. The compile commands come from
# the sanitizer test tree, which must be built (make test-build: the tests include their generated .moc
# files); a header is checked through a source that includes it, a source the test tree does not compile
# (benchmarks, fuzz targets) is skipped and named.
#   scripts/lint.sh [base]        base defaults to main
#   scripts/lint.sh --all         every project source in the compile commands (not the generated ones);
#                                 LINT_BUILD=<dir> takes another tree's, e.g. one configured with the
#                                 benchmarks and fuzz targets. Takes long: about an hour on 2 cores.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

CLANG_TIDY=${CLANG_TIDY:-clang-tidy-14}
JOBS=${JOBS:-3}
all=
if [ "${1:-}" = --all ]; then all=1; shift; fi
base=${1:-main}
build=${LINT_BUILD:-build/test}
db=$build/compile_commands.json

if ! command -v "$CLANG_TIDY" >/dev/null 2>&1; then
  echo "lint: $CLANG_TIDY is not installed (make deps installs it)" >&2
  exit 1
fi
if [ ! -f "$db" ]; then
  echo "lint: the test tree is not configured ($db is missing): run make test-build first" >&2
  exit 1
fi

# Headers of the project only (not the build tree's generated ones, not the system's).
filter="^$root/(common|hyiface|qtcommon|acoustics|qtgui|plots|app|plugins|tests|bench|fuzz|docs)/"
run_tidy() {
  sort -z | xargs -0 -n 1 -P "$JOBS" sh -c 'out=$("$0" -p "$1" --quiet --header-filter="$2" \
        --warnings-as-errors="*" "$3" 2>&1); rc=$?; [ $rc -eq 0 ] || printf "%s\n" "$out"; exit $(( rc ? 1 : 0 ))' \
      "$CLANG_TIDY" "$build" "$filter" \
    || { echo "lint: findings above (checks: .clang-tidy)" >&2; exit 1; }
  echo "lint: no findings"
}

if [ -n "$all" ]; then
  mapfile -t every < <(python3 -c 'import json,sys; [print(e["file"]) for e in json.load(open(sys.argv[1]))]' "$db" \
                       | grep -E "$filter" | sort -u)
  echo "lint: checking all ${#every[@]} project source(s) of $build with $CLANG_TIDY, $JOBS at a time"
  printf '%s\0' "${every[@]}" | run_tidy
  exit 0
fi

fork=$(git merge-base "$base" HEAD)
mapfile -t changed < <({ git diff --name-only --diff-filter=d "$fork" -- '*.cpp' '*.h'
                         git ls-files --others --exclude-standard -- '*.cpp' '*.h'; } | sort -u)
if [ ${#changed[@]} -eq 0 ]; then
  echo "lint: no C++ file changed against $base"
  exit 0
fi

# Sources: the changed .cpp files, and for each changed header one source that includes it (its own .cpp
# first). Only files in the compile commands can be checked.
mapfile -t known < <(python3 -c 'import json,sys; [print(e["file"]) for e in json.load(open(sys.argv[1]))]' "$db" | sort -u)
declare -A inDb=()
for f in "${known[@]}"; do inDb["$f"]=1; done
declare -A pick=()
skipped=()
for f in "${changed[@]}"; do
  case "$f" in
    *.cpp)
      if [ -n "${inDb[$root/$f]:-}" ]; then pick["$f"]=1; else skipped+=("$f"); fi ;;
    *.h)
      found=
      # Includes name a header from the root ("common/KvlIniFile.h") or, in tests/, from tests/ ("support/...").
      for src in "${f%.h}.cpp" $(git grep -l -F -e "\"$f\"" -e "\"${f#tests/}\"" -- '*.cpp'); do
        if [ -n "${inDb[$root/$src]:-}" ]; then pick["$src"]=1; found=1; break; fi
      done
      [ -n "$found" ] || skipped+=("$f") ;;
  esac
done

for f in "${skipped[@]}"; do echo "lint: not in the test tree's compile commands, skipped: $f"; done
if [ ${#pick[@]} -eq 0 ]; then
  echo "lint: nothing to check"
  exit 0
fi
echo "lint: checking ${#pick[@]} file(s) with $CLANG_TIDY, $JOBS at a time"
printf '%s\0' "${!pick[@]}" | run_tidy
