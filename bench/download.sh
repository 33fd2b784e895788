#!/usr/bin/env bash
# Download of one large package with verification: a row's Download in the
# real window (the save dialog answered, the file streamed to disk, hashed
# while written and checked against the record's SHA-256 and the stored
# checksum file) against `curl -o f && sha256sum -c f.checksum` of the same
# file from the same reference server (the checksum file fetched
# beforehand, untimed), in the same run.
#
#   bench/download.sh [--smoke] [--runs N]
#
# DOWNLOAD_MIB sets the package's size (default 1024).
source "$(dirname "$0")/lib/common.sh"
parse_common_args "$@"
need_tool node nodejs
need_tool curl
need_tool xdotool
need_tool WebKitWebDriver webkit2gtk-driver
bench_init
ensure_build
cmake --build "$BUILD_DIR" -j2 --target stowbench-ui-automation stowbench >/dev/null
export STOWBENCH_UI_AUTOMATION="$BUILD_DIR/shell/stowbench-ui-automation"
CLI_BIN="$BUILD_DIR/cli/stowbench"
start_display

MIB="${DOWNLOAD_MIB:-1024}"
if [[ -n "$SMOKE" ]]; then MIB=16; fi
NAME="big_1.0_amd64.deb"
note "storing a package of $MIB MiB"
head -c "$((MIB * 1024 * 1024))" /dev/urandom >"$WORK/$NAME"
start_server "$WORK/repo" "stowbench://localhost"
SERVER_URL="http://127.0.0.1:$SERVER_PORT"
"$CLI_BIN" upload --server "$SERVER_URL" --os linux --distro debian --release 12 --package big --version 1.0 \
  "$WORK/$NAME" >/dev/null || die "the package was not stored"
rm -f "$WORK/$NAME"

load_before="$(load_average)"
lines="$WORK/figures.jsonl"
node "$BENCH_LIB/download_window.js" "$SERVER_URL" big "$NAME" "$RUNS" | tee "$lines" >&2 ||
  die "the download in the window failed"

query="os=linux&package=big&version=1.0&distro=debian&release=12"
mkdir -p "$WORK/curl"
curl -sf -o "$WORK/curl/$NAME.checksum" "$SERVER_URL/packages/download?$query&file=$NAME.checksum" ||
  die "no checksum file from the server"
for ((run = 0; run <= RUNS; run++)); do
  rm -f "$WORK/curl/$NAME"
  start="$(now_ms)"
  (cd "$WORK/curl" && curl -sf -o "$NAME" "$SERVER_URL/packages/download?$query&file=$NAME" &&
    sha256sum -c --quiet "$NAME.checksum") || die "curl + sha256sum -c failed"
  ms="$(awk -v a="$start" -v b="$(now_ms)" 'BEGIN { printf "%.0f", b - a }')"
  if ((run > 0)); then
    echo "{\"app\":\"curl\",\"run\":$run,\"ms\":$ms}" >>"$lines"
    note "run $run: curl -o + sha256sum -c $ms ms"
  fi
done

figures_of() { grep "\"app\":\"$1\"" "$lines" | sed 's/.*"ms":\([0-9]*\).*/\1/'; }
# shellcheck disable=SC2046 # one figure a word
read -r window_med window_min window_max < <(stats $(figures_of window))
# shellcheck disable=SC2046
read -r curl_med curl_min curl_max < <(stats $(figures_of curl))
echo "## Download of $MIB MiB with verification ($RUNS runs after 1 warm-up; load $load_before before, $(load_average) after)"
echo
echo "| Size | window median | min | max | curl -o + sha256sum -c median | min | max | ratio |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
echo "| $MIB MiB | $window_med | $window_min | $window_max | $curl_med | $curl_min | $curl_max | $(ratio "$window_med" "$curl_med") |"
