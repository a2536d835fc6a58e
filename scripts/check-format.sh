#!/usr/bin/env bash
# Fails when a C or C++ file is not formatted as .clang-format says, unless it is still exactly as
# it was when the style was pinned: scripts/format-pinned.txt lists the checksums of the files that
# were left unformatted then, so older code is reformatted only when someone changes it. Needs no
# git history, so shallow clones check the same way.
#   scripts/check-format.sh         check
#   scripts/check-format.sh --fix   format every file the check would refuse
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
PINNED=scripts/format-pinned.txt

command -v "$CLANG_FORMAT" >/dev/null || { echo "check-format: $CLANG_FORMAT not found" >&2; exit 2; }
[ -f "$PINNED" ] || { echo "check-format: $PINNED is missing" >&2; exit 2; }

mapfile -t files < <({ git ls-files; git ls-files --others --exclude-standard; } | grep -E '\.(c|h|cc|cpp|hpp)$' | sort -u)
declare -A pinned=()
while read -r sum _; do [ -n "$sum" ] && pinned[$sum]=1; done < "$PINNED"

bad=0
checked=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  sum=$(sha256sum "$f" | cut -d' ' -f1)
  [ -n "${pinned[$sum]:-}" ] && continue
  checked=$((checked + 1))
  if [ "${1:-}" = --fix ]; then
    "$CLANG_FORMAT" -i "$f"
  elif ! "$CLANG_FORMAT" --dry-run --Werror "$f" 2>/dev/null; then
    echo "check-format: $f is not formatted (scripts/check-format.sh --fix)" >&2
    bad=1
  fi
done
[ "${1:-}" = --fix ] || echo "check-format: $checked file(s) checked, ${#pinned[@]} left as pinned"
exit "$bad"
