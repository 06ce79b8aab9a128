#!/usr/bin/env bash
# Keeps the C++ layout of the tracked sources to the repository's .clang-format.
#   scripts/format.sh check   lists the files clang-format would change and fails if there are any
#   scripts/format.sh fix     rewrites those files in place
# Every tracked .cpp/.h is ours: nothing in the tree is generated or third-party (QCustomPlot, liquid-dsp
# and Qt come from Debian's packages; uic and moc output stays under build/).
set -euo pipefail
cd "$(dirname "$0")/.."

CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
mode=${1:-check}

if ! command -v "$CLANG_FORMAT" >/dev/null 2>&1; then
  echo "format: $CLANG_FORMAT is not installed (make deps installs it)" >&2
  exit 1
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -type f -print | sed 's|^\./||' | sort)
fi

case "$mode" in
  check)
    # One clang-format run over all files; its warnings name the files that differ.
    mapfile -t bad < <(printf '%s\0' "${files[@]}" \
      | xargs -0 -n 200 "$CLANG_FORMAT" --dry-run --Werror 2>&1 \
      | sed -n 's/^\([^:]*\.\(cpp\|h\)\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)
    if [ ${#bad[@]} -ne 0 ]; then
      echo "format: ${#bad[@]} file(s) differ from .clang-format:" >&2
      printf '  %s\n' "${bad[@]}" >&2
      echo "run clang-format-14 -i on them (or: make format)" >&2
      exit 1
    fi
    echo "format: ${#files[@]} files follow .clang-format"
    ;;
  fix)
    printf '%s\0' "${files[@]}" | xargs -0 -n 200 "$CLANG_FORMAT" -i
    ;;
  *)
    echo "usage: $0 check|fix" >&2
    exit 2
    ;;
esac
