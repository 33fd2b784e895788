#!/usr/bin/env bash
# Memory during an upload: the peak PSS of the program's whole process tree
# (see memory.sh for what the tree holds) from the press of Upload in its
# window to the end of the request, for a 64 MiB and an 8 GiB package, and
# how far apart the two peaks are. The program only: the browser's page
# cannot send 8 GiB.
#
# The PSS of each process is read from /proc/PID/smaps_rollup every 50 ms
# by a loop of its own (start_pss_sampler); the longest gap between two
# samples of one process, and how many gaps exceeded 200 ms, are printed
# with the figures. Each upload runs in a freshly started window, so that
# both sizes start from the same state; the sizes alternate within a run.
# The packages are sparse files (they cost no disk to read); the server
# writes what it receives, and the stored files are deleted after each
# upload. The server's upload limit counts the whole request body, so it
# is raised by 1 GiB here to leave room for the parts besides the package.
source "$(dirname "$0")/lib/common.sh"
source "$BENCH_LIB/window.sh"
source "$BENCH_LIB/setup.sh"
parse_common_args "$@"
SIZES=(64 8192)
[[ -n "$SMOKE" ]] && SIZES=(4 32)
bench_init
# The server's default limit takes an 8 GiB package; the smoke run's sizes fit it too.
setup_window_bench

OUT="${BENCH_OUT:-$BENCH_DIR/out}"
mkdir -p "$OUT"
SAMPLE_SECONDS=0.05
DATA="$WORK/data"
mkdir -p "$DATA"
for mib in "${SIZES[@]}"; do truncate -s "${mib}M" "$DATA/package-$mib.bin"; done
bound_for() { echo $((60 + $1 / 8)); }   # seconds allowed per upload

declare -A BEFORE PEAK GROWTH ANON_PEAK ANON_GROWTH DURATION COUNT GAP LATE GAPS
note "preparing the profile (first start)"
prepare_profile ui "$WORK/profile-ui" "$SERVER_URL"

for ((run = 0; run <= RUNS; run++)); do
  for mib in "${SIZES[@]}"; do
    launch_app ui "$WORK/profile-ui"
    main_window >/dev/null
    wait_page_settled
    page_fill_metadata debian 12 bench-memory "$mib.$run.$(date +%s%N)"
    page_pick_file "$DATA/package-$mib.bin"
    samples="$WORK/pss-$mib-$run.log"
    start_pss_sampler "$samples" "$SAMPLE_SECONDS" "$APP_PID" "$APP_MARK"
    # A sample of every process before the press.
    nap 0.5
    skip="$(line_count "$WATCH_LOG")"
    t0="$(page_press_upload)"
    end="$(wait_upload_end "$skip" "$(bound_for "$mib")")" || {
      stop_pss_sampler "$samples"
      screenshot "$OUT/upload-memory-$mib-failed.png"
      die "$mib MiB: the upload did not reach the server (see $OUT/upload-memory-$mib-failed.png)"
    }
    stop_pss_sampler "$samples"
    read -r peak count gap first anon_peak anon_first late gaps <<<"$(summarize_pss "$samples" "$t0" "$end")"
    ((run == RUNS)) && { sleep 0.5; screenshot "$OUT/upload-memory-$mib.png"; }
    close_app
    drop_stored_files
    note "$mib MiB run $run: before $first KiB, peak $peak KiB ($count samples, longest gap $gap ms, $late of $gaps gaps over 200 ms), $(ms_between "$t0" "$end") ms"
    ((run == 0)) && continue
    BEFORE[$mib]+="$((first / 1024)) "
    PEAK[$mib]+="$((peak / 1024)) "
    GROWTH[$mib]+="$(((peak - first) / 1024)) "
    ANON_PEAK[$mib]+="$((anon_peak / 1024)) "
    ANON_GROWTH[$mib]+="$(((anon_peak - anon_first) / 1024)) "
    DURATION[$mib]+="$(awk -v ms="$(ms_between "$t0" "$end")" 'BEGIN { printf "%.1f", ms / 1000 }') "
    COUNT[$mib]+="$count "
    GAP[$mib]+="$gap "
    LATE[$mib]+="$late "
    GAPS[$mib]+="$gaps "
  done
done

sum_of() { local total=0 value; for value in "$@"; do total=$((total + value)); done; echo "$total"; }
label() { if (($1 >= 1024)); then echo "$(($1 / 1024)) GiB"; else echo "$1 MiB"; fi; }
echo "## Memory during an upload from the window: PSS of the whole process tree (MiB, $RUNS runs after 1 warm-up; load $(load_average))"
echo "| Package | before Upload: median | peak during the upload: median | min | max | peak − before: median | anonymous memory: peak, median | peak − before: median | upload time (s): median | samples per process: median | longest gap between samples (ms) | gaps over 200 ms, all runs |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
declare -A MED_PEAK MAX_PEAK MIN_PEAK MED_ANON
for mib in "${SIZES[@]}"; do
  read -r bm _ <<<"$(stats ${BEFORE[$mib]})"
  read -r pm pn px <<<"$(stats ${PEAK[$mib]})"
  read -r gm _ <<<"$(stats ${GROWTH[$mib]})"
  read -r am _ <<<"$(stats ${ANON_PEAK[$mib]})"
  read -r ag _ <<<"$(stats ${ANON_GROWTH[$mib]})"
  read -r sm _ <<<"$(stats ${DURATION[$mib]})"
  read -r cm _ <<<"$(stats ${COUNT[$mib]})"
  read -r _ _ gx <<<"$(stats ${GAP[$mib]})"
  late_total="$(sum_of ${LATE[$mib]})"
  gaps_total="$(sum_of ${GAPS[$mib]})"
  echo "| $(label "$mib") | $bm | $pm | $pn | $px | $gm | $am | $ag | $sm | $cm | $gx | $late_total of $gaps_total |"
  MED_PEAK[$mib]="$pm"; MIN_PEAK[$mib]="$pn"; MAX_PEAK[$mib]="$px"; MED_ANON[$mib]="$am"
done
small="${SIZES[0]}" large="${SIZES[1]}"
difference() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a - b }'; }
echo
echo "Peak for $(label "$large") minus peak for $(label "$small"): $(difference "${MED_PEAK[$large]}" "${MED_PEAK[$small]}") MiB" \
  "(medians; at most $(difference "${MAX_PEAK[$large]}" "${MIN_PEAK[$small]}") MiB between the largest and the smallest peak);" \
  "of anonymous memory: $(difference "${MED_ANON[$large]}" "${MED_ANON[$small]}") MiB. PSS also moves with the libraries that" \
  "other programs on the machine map at the same time; anonymous memory does not."
echo
echo "Window after the last upload of each size: $OUT/upload-memory-<MiB>.png"
