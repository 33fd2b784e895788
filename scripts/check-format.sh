#!/usr/bin/env bash
# Fails when a C++ or JavaScript file strays from the house layout
# (.clang-format, .prettierrc.json). `--fix` rewrites the files instead.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t cpp_files < <(git ls-files '*.cpp' '*.hpp')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${cpp_files[@]}"
  npx --no-install prettier --log-level warn --write .
  exit 0
fi

status=0
if ! clang-format --dry-run --Werror "${cpp_files[@]}"; then
  echo "C++ layout differs from .clang-format; run: bash scripts/check-format.sh --fix" >&2
  status=1
fi
if ! npx --no-install prettier --log-level warn --check .; then
  echo "JavaScript layout differs from .prettierrc.json; run: bash scripts/check-format.sh --fix" >&2
  status=1
fi
exit "$status"
