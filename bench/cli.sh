#!/usr/bin/env bash
# The stowbench command against the shell way of doing the same, to the same
# reference server in the same run: 50 packages of 8 MiB and one of 1 GiB
# uploaded (`stowbench upload` against a loop of `sha256sum f > f.checksum
# && curl -F ...` sending the same nine parts), and the 1 GiB package
# downloaded and checked (`stowbench download --verify` against `curl -o`
# of the file and its checksum file, then `sha256sum -c`). Wall time from
# the command's start to its end, and the command's peak RSS.
source "$(dirname "$0")/lib/common.sh"
source "$BENCH_LIB/setup.sh"
parse_common_args "$@"
bench_init
need_tool curl
need_tool /usr/bin/time time

CLI_BIN="$BUILD_DIR/cli/stowbench"
if [[ ! -x "$CLI_BIN" || ! -x "$SERVER_BIN" || -n "${STOWBENCH_REBUILD:-}" ]]; then
  note "building a Release build in $BUILD_DIR"
  cmake -S "$REPO_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" -j2 --target stowbench stowbench-server >/dev/null
fi

COUNT=50 SMALL=8 LARGE=1024 JOBS="${BENCH_CLI_JOBS:-4}"
[[ -n "$SMOKE" ]] && COUNT=3 SMALL=1 LARGE=16
REPO_ROOT="$WORK/repo"
start_server "$REPO_ROOT" '*'
URL="http://127.0.0.1:$SERVER_PORT"
SMALL_DIR="$WORK/small"
for ((i = 0; i < COUNT; i++)); do make_package "$SMALL_DIR/pkg-$i.bin" "$SMALL"; done
LARGE_FILE="$WORK/large/large.bin"
make_package "$LARGE_FILE" "$LARGE"

# timed LABEL COMMAND...: appends "ms rss_kib" of the run to $WORK/LABEL.
timed() {
  local label="$1" t0 t1; shift
  t0="$(now_ms)"
  /usr/bin/time -o "$WORK/time.out" -f '%M' "$@" >"$WORK/$label.last" 2>&1 || {
    cat "$WORK/$label.last" >&2
    die "$label failed"
  }
  t1="$(now_ms)"
  echo "$(ms_between "$t0" "$t1") $(tail -n1 "$WORK/time.out")" >>"$WORK/$label"
}

curl_loop() {
  local version="$1" dir name code; shift
  for file in "$@"; do
    dir="$(dirname "$file")"; name="$(basename "$file")"
    code="$(cd "$dir" && sha256sum "$name" >"$name.checksum" &&
      curl -sS -o /dev/null -w '%{http_code}' \
        -F os=windows -F package=bench-cli -F "version=$version" \
        -F "file=@$name" -F "checksum_file=@$name.checksum;type=text/plain" \
        -F "filename=$name" -F "checksum_filename=$name.checksum" "$URL/packages/upload")"
    rm -f "$dir/$name.checksum"
    [[ "$code" == 201 ]] || die "curl upload of $name answered $code"
  done
}

curl_download() {
  local query="os=windows&package=bench-cli&version=$1"
  cd "$WORK/get" && rm -f large.bin large.bin.checksum &&
    curl -sS -f -o large.bin "$URL/packages/download?$query&file=large.bin" &&
    curl -sS -f -o large.bin.checksum "$URL/packages/download?$query&file=large.bin.checksum" &&
    sha256sum -c --quiet large.bin.checksum
}
mkdir -p "$WORK/get"
export -f curl_loop curl_download
export URL WORK

for ((run = 0; run <= RUNS; run++)); do
  timed cli_small "$CLI_BIN" upload --server "$URL" --jobs "$JOBS" --os windows --package bench-cli \
    --version "cli-small-$run" "$SMALL_DIR"
  timed curl_small bash -c 'curl_loop "$@"' _ "curl-small-$run" "$SMALL_DIR"/pkg-*.bin
  timed cli_large "$CLI_BIN" upload --server "$URL" --os windows --package bench-cli --version "large-$run" \
    "$LARGE_FILE"
  timed curl_large bash -c 'curl_loop "$@"' _ "curl-large-$run" "$LARGE_FILE"
  rm -f "$WORK/get/large.bin"
  timed cli_get "$CLI_BIN" download --server "$URL" --os windows --package bench-cli --version "large-$run" \
    --verify -o "$WORK/get/large.bin"
  timed curl_get bash -c 'curl_download "$@"' _ "large-$run"
  if ((run == 0)); then for f in "$WORK"/cli_* "$WORK"/curl_*; do : >"$f"; done; fi
  note "run $run done"
done

column() { awk -v c="$2" '{ print $c }' "$WORK/$1"; }
echo "## The stowbench command against sha256sum + curl (ms, $RUNS runs after 1 warm-up; load $(load_average))"
echo "| Case | stowbench median | min | max | peak RSS (KiB) | shell way median | min | max | ratio |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
row() {
  local title="$1" mine="$2" theirs="$3" m mn mx c cn cx rss
  read -r m mn mx <<<"$(stats $(column "$mine" 1))"
  read -r c cn cx <<<"$(stats $(column "$theirs" 1))"
  rss="$(column "$mine" 2 | sort -n | tail -n1)"
  echo "| $title | $m | $mn | $mx | $rss | $c | $cn | $cx | $(ratio "$m" "$c") |"
}
row "upload, $COUNT × $SMALL MiB (--jobs $JOBS)" cli_small curl_small
row "upload, 1 × $LARGE MiB" cli_large curl_large
row "download --verify, $LARGE MiB" cli_get curl_get
