#!/usr/bin/env bash
# Upload: packages of 64 MiB, 256 MiB and 1 GiB, from the press of Upload in
# the program's window to the end of the request, against the shell way of
# doing the same (`sha256sum f > f.checksum && curl -F ...` sending the same
# nine parts to the same reference server) and against Chromium showing the
# same page against the same server.
#
# The end of an upload is observed at the server for both: the moment the
# reference server moves the received files into place, right before it
# answers (a watcher on its incoming folder). The window's status line is
# saved as a screenshot after the last run of each size, to show
# "Upload succeeded:".
source "$(dirname "$0")/lib/common.sh"
source "$BENCH_LIB/window.sh"
source "$BENCH_LIB/setup.sh"
parse_common_args "$@"
bench_init
setup_window_bench
need_tool curl

OUT="${BENCH_OUT:-$BENCH_DIR/out}"
mkdir -p "$OUT"
read -r -a SIZES <<<"${BENCH_UPLOAD_SIZES:-64 256 1024}"
[[ -n "$SMOKE" ]] && SIZES=(1 2)
DATA="$WORK/data"
for mib in "${SIZES[@]}"; do make_package "$DATA/package-$mib.bin" "$mib"; done
bound_for() { echo $((60 + $1 / 8)); }   # seconds allowed per upload

# curl_upload FILE VERSION: the baseline, as a user would type it.
curl_upload() {
  local dir name code
  dir="$(dirname "$1")"; name="$(basename "$1")"
  code="$(cd "$dir" && sha256sum "$name" >"$name.checksum" &&
    curl -sS -o "$WORK/curl.out" -w '%{http_code}' \
      -F os=linux -F package=bench-upload -F "version=$2" \
      -F "file=@$name" -F "checksum_file=@$name.checksum;type=text/plain" \
      -F "filename=$name" -F "checksum_filename=$name.checksum" \
      -F distro=debian -F release=12 "$SERVER_URL/packages/upload")"
  [[ "$code" == 201 ]] || die "curl upload answered $code: $(cat "$WORK/curl.out")"
}

declare -A UI CHR CURL UI_PRE CURL_PRE UI_SEND CURL_SEND
# When the request body began to reach the server: the server opens its
# temporary file at the start of the file part.
body_start() { first_line_after "$WATCH_LOG" "$1" ' new .*\.part$' | cut -d' ' -f1; }

# time_app KIND: every size and run from the app's window (the program, or
# Chromium showing the same page against the same server); figures go to
# UI or CHR.
time_app() {
  local kind="$1" mib file run t0 end ms pre skip
  note "preparing the $(app_label "$kind") profile"
  prepare_profile "$kind" "$WORK/profile-$kind" "$SERVER_URL"
  launch_app "$kind" "$WORK/profile-$kind" "$PAGE_URL"
  main_window >/dev/null
  wait_page_settled
  page_fill_metadata debian 12 bench-upload "$kind.first.$(date +%s%N)"
  for mib in "${SIZES[@]}"; do
    file="$DATA/package-$mib.bin"
    for ((run = 0; run <= RUNS; run++)); do
      if [[ $mib != "${SIZES[0]}" || $run -ne 0 ]]; then page_set_version "$kind.$mib.$run.$(date +%s%N)"; fi
      if ((run == 0)); then page_pick_file "$file"; else keys Tab; fi
      skip="$(line_count "$WATCH_LOG")"
      t0="$(page_press_upload)"
      end="$(wait_upload_end "$skip" "$(bound_for "$mib")")" || {
        screenshot "$OUT/upload-$kind-$mib-failed.png"
        die "$mib MiB: no upload from $(app_label "$kind") reached the server (see $OUT/upload-$kind-$mib-failed.png)"
      }
      ms="$(ms_between "$t0" "$end")"
      pre="$(ms_between "$t0" "$(body_start "$skip")")"
      # Let the page take the answer before the next keys.
      sleep 0.5
      ((run == RUNS)) && screenshot "$OUT/upload-$kind-$mib.png"
      drop_stored_files
      note "$mib MiB run $run: $(app_label "$kind") $ms ms"
      ((run == 0)) && continue
      if [[ $kind == ui ]]; then
        UI[$mib]+="$ms "
        UI_PRE[$mib]+="$pre "
        UI_SEND[$mib]+="$(ms_between "$pre" "$ms") "
      else
        CHR[$mib]+="$ms "
      fi
    done
  done
  close_app
}

time_app ui
time_app chromium

for mib in "${SIZES[@]}"; do
  file="$DATA/package-$mib.bin"
  for ((run = 0; run <= RUNS; run++)); do
    skip="$(line_count "$WATCH_LOG")"
    t0="$(now_ms)"
    curl_upload "$file" "curl.$mib.$run.$(date +%s%N)"
    end="$(wait_upload_end "$skip" 10)" || die "the server saw no end of the curl upload"
    curl_ms="$(ms_between "$t0" "$end")"
    curl_pre="$(ms_between "$t0" "$(body_start "$skip")")"
    drop_stored_files
    note "$mib MiB run $run: sha256sum+curl $curl_ms ms"
    ((run == 0)) && continue
    CURL[$mib]+="$curl_ms "
    CURL_PRE[$mib]+="$curl_pre "
    CURL_SEND[$mib]+="$(ms_between "$curl_pre" "$curl_ms") "
  done
done

echo "## Upload: press of Upload to the end of the request (ms, $RUNS runs after 1 warm-up; load $(load_average))"
# "curl -F alone" is the transfer of the same form with the checksum file
# made beforehand: curl's part from the first body byte at the server on.
echo "| Size | stowbench-ui median | min | max | sha256sum + curl median | min | max | Chromium, same page, median | min | max | ratio to curl | ratio to curl -F alone | ratio to Chromium |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for mib in "${SIZES[@]}"; do
  read -r um un ux <<<"$(stats ${UI[$mib]})"
  read -r cm cn cx <<<"$(stats ${CURL[$mib]})"
  read -r hm hn hx <<<"$(stats ${CHR[$mib]})"
  read -r sm _ <<<"$(stats ${CURL_SEND[$mib]})"
  echo "| $mib MiB | $um | $un | $ux | $cm | $cn | $cx | $hm | $hn | $hx | $(ratio "$um" "$cm") | $(ratio "$um" "$sm") | $(ratio "$um" "$hm") |"
done
echo
echo "Where the time goes (medians, ms): before the file's bytes reach the server (reading the file and"
echo "hashing it; for curl also the start of the request), and sending them."
echo "| Size | stowbench-ui: read + hash | send | sha256sum + curl: hash | send |"
echo "|---:|---:|---:|---:|---:|"
for mib in "${SIZES[@]}"; do
  read -r up _ <<<"$(stats ${UI_PRE[$mib]})"; read -r us _ <<<"$(stats ${UI_SEND[$mib]})"
  read -r cp _ <<<"$(stats ${CURL_PRE[$mib]})"; read -r cs _ <<<"$(stats ${CURL_SEND[$mib]})"
  echo "| $mib MiB | $up | $us | $cp | $cs |"
done
echo
echo "Status line after the last run of each size: $OUT/upload-ui-<MiB>.png"
