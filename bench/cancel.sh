#!/usr/bin/env bash
# Cancel: Upload pressed on a 2 GiB package in the program's window and
# "Cancel" pressed (the next control while the progress bar shows) about
# 1 s later, once the request body has begun to reach the server. Measured
# from the press of Cancel to the end of the request at the server: the
# reference server removes its temporary file of the upload from its
# incoming folder when the connection ends, and a watcher stamps that
# moment. Reported with it: the status line (copied from the page) and
# what the server holds afterwards (its incoming folder, a folder of the
# version, a record in its package list).
#
# The package is a sparse file (no disk to read). Each run starts the
# window afresh, as the focus after a cancelled upload is not the same
# place in every engine.
source "$(dirname "$0")/lib/common.sh"
source "$BENCH_LIB/window.sh"
source "$BENCH_LIB/setup.sh"
parse_common_args "$@"
bench_init
setup_window_bench
need_tool curl
need_tool xclip

OUT="${BENCH_OUT:-$BENCH_DIR/out}"
mkdir -p "$OUT"
SIZE_MIB=2048
CANCEL_AFTER_MS=1000
package="$WORK/data/package-cancel.bin"
mkdir -p "$(dirname "$package")"
truncate -s "${SIZE_MIB}M" "$package"

# What the server holds of VERSION: "nothing", or what is left.
server_leftovers() {
  local version="$1" left=() incoming folders list
  incoming="$(find "$REPO_ROOT/.stowbench/incoming" -mindepth 1 | wc -l)"
  ((incoming == 0)) || left+=("$incoming file(s) in incoming")
  folders="$(find "$REPO_ROOT" -path "$REPO_ROOT/.stowbench" -prune -o -name "$version" -print | wc -l)"
  ((folders == 0)) || left+=("a version folder")
  list="$(curl -sS "$SERVER_URL/packages?os=linux&package=bench-cancel&distro=debian&release=12")" ||
    die "the package list request failed"
  [[ $list == *'"packages"'* ]] || die "the package list answer is not a list: $list"
  [[ $list != *"\"$version\""* ]] || left+=("a record")
  if ((${#left[@]} == 0)); then echo nothing; else (IFS=,; echo "${left[*]}"); fi
}

declare -a TO_CANCEL TO_END
declare -A STATUSES LEFT
note "preparing the profile (first start)"
prepare_profile ui "$WORK/profile-ui" "$SERVER_URL"

for ((run = 0; run <= RUNS; run++)); do
  version="cancel.$run.$(date +%s%N)"
  launch_app ui "$WORK/profile-ui"
  main_window >/dev/null
  wait_page_settled
  page_fill_metadata debian 12 bench-cancel "$version"
  page_pick_file "$package"
  skip="$(line_count "$WATCH_LOG")"
  t0="$(page_press_upload)"
  wait_log_line "$WATCH_LOG" "$skip" ' new .*\.part$' 30 >/dev/null ||
    { screenshot "$OUT/cancel-failed.png"; die "the upload's body did not reach the server (see $OUT/cancel-failed.png)"; }
  wait_until 5 ms_passed_since "$t0" "$CANCEL_AFTER_MS"
  t1="$(page_press_cancel)"
  line="$(wait_log_line "$WATCH_LOG" "$skip" ' gone .*\.(part|checksum)$' 10)" ||
    { screenshot "$OUT/cancel-failed.png"; die "the request did not end within 10 s of Cancel (see $OUT/cancel-failed.png)"; }
  [[ $line == *.part ]] || die "the upload ended as a success before Cancel took effect"
  end="${line%% *}"
  nap 0.5
  ((run == RUNS)) && screenshot "$OUT/cancel.png"
  status="$(page_status_text)"
  left="$(server_leftovers "$version")"
  close_app
  drop_stored_files
  note "run $run: Cancel after $(ms_between "$t0" "$t1") ms, request ended $(ms_between "$t1" "$end") ms later; status \"$status\"; server holds $left"
  ((run == 0)) && continue
  TO_CANCEL+=("$(ms_between "$t0" "$t1")")
  TO_END+=("$(ms_between "$t1" "$end")")
  STATUSES[$status]=$((${STATUSES[$status]:-0} + 1))
  LEFT[$left]=$((${LEFT[$left]:-0} + 1))
done

# "text (n of N runs); ..." for the values counted in the named array.
tally() {
  local -n counts="$1"
  local value out=()
  for value in "${!counts[@]}"; do out+=("$value (${counts[$value]} of $RUNS runs)"); done
  (IFS=';'; echo "${out[*]}")
}

echo "## Cancel: press of Cancel to the end of the request at the server (ms, $RUNS runs after 1 warm-up; load $(load_average))"
echo "| Package | Upload to Cancel: median | Cancel to end of request: median | min | max | status line | left at the server |"
echo "|---:|---:|---:|---:|---:|---|---|"
read -r cm _ <<<"$(stats "${TO_CANCEL[@]}")"
read -r em en ex <<<"$(stats "${TO_END[@]}")"
echo "| $((SIZE_MIB / 1024)) GiB | $cm | $em | $en | $ex | $(tally STATUSES) | $(tally LEFT) |"
echo
echo "Window after the last Cancel: $OUT/cancel.png"
