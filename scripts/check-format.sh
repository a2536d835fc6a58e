#!/usr/bin/env bash
# Fails when a C or C++ file changed since BASE is not formatted as .clang-format says.
# "Changed" means added or modified since BASE (the last commit before the format was pinned),
# plus files git does not track yet; older files are left as they are until someone touches them.
# A clean clone works as long as it holds BASE (a full clone, or one deep enough).
#   scripts/check-format.sh         check
#   scripts/check-format.sh --fix   format the changed files in place
set -euo pipefail
cd "$(dirname "$0")/.."
BASE=dcb5464235608d98fc2f4d3e356e9883da778339
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}

command -v "$CLANG_FORMAT" >/dev/null || { echo "check-format: $CLANG_FORMAT not found" >&2; exit 2; }
git cat-file -e "$BASE^{commit}" 2>/dev/null \
  || { echo "check-format: commit $BASE is not in this clone's history (shallow clone? fetch deeper)" >&2; exit 2; }

# Pure renames (R100) are not changes to the text; renamed and edited files are.
mapfile -t files < <(
  { git diff --name-status -M --diff-filter=AMR "$BASE" -- \
      | awk -F'\t' '$1 != "R100" { print $NF }'
    git ls-files --others --exclude-standard; } \
    | grep -E '\.(c|h|cc|cpp|hpp)$' | sort -u)

bad=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if [ "${1:-}" = --fix ]; then
    "$CLANG_FORMAT" -i "$f"
  elif ! "$CLANG_FORMAT" --dry-run --Werror "$f" 2>/dev/null; then
    echo "check-format: $f is not formatted (scripts/check-format.sh --fix)" >&2
    bad=1
  fi
done
[ "${1:-}" = --fix ] || echo "check-format: ${#files[@]} changed file(s) checked"
exit "$bad"
