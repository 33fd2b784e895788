#!/usr/bin/env bash
# The bash completion as bash itself runs it: bash-completion's helpers
# loaded, then ours, then _stowbench asked for each case as if TAB were
# pressed after the words given.
#
#   completion_test.sh COMPLETION_FILE
set -uo pipefail
source /usr/share/bash-completion/bash_completion
source "$1"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/dist"
touch "$folder/dist/a.deb" "$folder/dist/b.rpm"
cd "$folder" || exit 1

failed=0
# expect "WORDS..." "EXPECTED COMPLETIONS (sorted, space-separated)"
expect() {
  local line=$1 wanted=$2
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _stowbench stowbench "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  if [[ $got != "$wanted" ]]; then
    echo "FAIL: '$line' completed to '$got', wanted '$wanted'"
    failed=1
  else
    echo "ok: '$line' -> '$got'"
  fi
}

expect "stowbench " "--help --version delete download list login logout sync upload"
expect "stowbench up" "upload"
expect "stowbench d" "delete download"
expect "stowbench upload --sk" "--skip-existing"
expect "stowbench upload --d" "--distro --dry-run"
expect "stowbench upload --os " "linux windows"
expect "stowbench upload --os linux di" "dist"
expect "stowbench list --" "--distro --help --json --os --package --release --server"
expect "stowbench download --v" "--verify --version"
expect "stowbench delete --y" "--yes"
expect "stowbench sync --j" "--json"
expect "stowbench logout --" "--help --server"
expect "stowbench list --package " ""
exit $failed
