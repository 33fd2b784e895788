#!/usr/bin/env bash
# Runs every benchmark one after another and collects their tables, with
# the machine they ran on, into out/results.md. Takes --smoke (tiny sizes,
# one run each) and --runs N like each script.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${BENCH_OUT:-$here/out}"
mkdir -p "$out"
report="$out/results.md"

{
  echo "# Benchmark run"
  echo
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "- CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(nproc) cores"
  echo "- Memory: $(awk '/^MemTotal:/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
  echo "- WebKitGTK: $(pkg-config --modversion webkit2gtk-4.1 2>/dev/null || echo unknown); Chromium: $(/usr/bin/chromium --version 2>/dev/null | head -1 || echo unknown)"
  echo "- Load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
} >"$report"

for script in size server list-scale list-window slow-clients abuse startup memory upload upload-memory upload-limit cancel queue cli; do
  echo "== $script" >&2
  "$here/$script.sh" "$@" >>"$report"
  echo >>"$report"
done
echo "- Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$report"
echo "Results: $report" >&2
