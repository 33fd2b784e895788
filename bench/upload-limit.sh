#!/usr/bin/env bash
# The largest package that uploads at all from the program's window, and
# what the page shows when a file is too large. Probes sizes by doubling
# from 1 GiB up to a cap (default 4 GiB, --cap MIB), then halves the gap
# between the largest success and the smallest failure down to 256 MiB.
# The probe files are sparse, so they cost no disk; the server keeps no
# copy of them. A probe fails when no upload ends at the server and the
# app's processes have stopped using CPU for 3 s, or after a bound.
source "$(dirname "$0")/lib/common.sh"
source "$BENCH_LIB/window.sh"
source "$BENCH_LIB/setup.sh"

CAP=4096
args=()
while (($#)); do
  case "$1" in
    --cap) CAP="$2"; shift ;;
    *) args+=("$1") ;;
  esac
  shift
done
parse_common_args "${args[@]+"${args[@]}"}"
START=1024 STEP=256
[[ -n "$SMOKE" ]] && { START=4 STEP=4; CAP=8; }

bench_init
setup_window_bench
OUT="${BENCH_OUT:-$BENCH_DIR/out}"
mkdir -p "$OUT"

# probe MIB: 0 when the upload succeeded; leaves a screenshot of the page.
probe() {
  local mib="$1" file="$WORK/data/probe-$1.bin" skip idle=0 last now
  mkdir -p "$WORK/data"
  truncate -s "${mib}M" "$file"
  page_set_version "limit.$mib.$(date +%s%N)"
  page_pick_file "$file"
  skip="$(line_count "$WATCH_LOG")"
  page_press_upload >/dev/null
  last="$(tree_cpu_ticks)"
  local deadline=$(( $(date +%s) + 60 + mib / 16 ))
  local result=1
  while (( $(date +%s) < deadline )); do
    sleep 1
    if has_line_after "$WATCH_LOG" "$skip" ' gone .*\.checksum$'; then result=0; break; fi
    now="$(tree_cpu_ticks)"
    if [[ "$now" == "$last" ]]; then idle=$((idle + 1)); else idle=0; fi
    last="$now"
    # Idle with no request body still arriving: the page gave up.
    local started finished
    started="$(tail -n +"$((skip + 1))" "$WATCH_LOG" | grep -c ' new .*\.part$' || true)"
    finished="$(tail -n +"$((skip + 1))" "$WATCH_LOG" | grep -c ' gone .*\.part$' || true)"
    if (( idle >= 3 && started == finished )); then break; fi
  done
  sleep 0.5
  screenshot "$OUT/upload-limit-$mib.png"
  drop_stored_files
  rm -f "$file"
  # The next probe starts with the focus on Upload, as after a success.
  focus_page
  return "$result"
}

prepare_profile ui "$WORK/profile-ui" "$SERVER_URL"
launch_app ui "$WORK/profile-ui"
main_window >/dev/null
wait_page_settled
page_fill_metadata debian 12 bench-limit first
keys Tab Tab   # to Upload, the state every probe starts from

ok=0 bad=""
for ((mib = START; mib <= CAP; mib *= 2)); do
  if probe "$mib"; then note "$mib MiB: uploaded"; ok="$mib"; else note "$mib MiB: failed"; bad="$mib"; break; fi
done
if [[ -n "$bad" ]]; then
  while (( bad - ok > STEP )); do
    mid=$(( (ok + bad) / 2 / STEP * STEP ))
    (( mid > ok )) || break
    if probe "$mid"; then note "$mid MiB: uploaded"; ok="$mid"; else note "$mid MiB: failed"; bad="$mid"; fi
  done
fi
close_app

echo "## Largest upload from the window (probes of sparse files; load $(load_average))"
if [[ -z "$bad" ]]; then
  echo "Every probe up to the cap of $CAP MiB uploaded; largest tried: $ok MiB."
else
  echo "Largest that uploaded: $ok MiB; smallest that failed: $bad MiB."
  echo "What the page showed for $bad MiB: $OUT/upload-limit-$bad.png"
fi
