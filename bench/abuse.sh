#!/usr/bin/env bash
# The reference server under attack by a few small requests with no valid
# form: chunk lines and trailer sections that never end, eight syncs at a
# time over a repository of 4 GiB, 1,100 uploads that send a body byte every
# 40 s to a server limited to 1,024 descriptors, and 1,500 uploads that
# stop after 1 MiB. For each: the server's RSS when idle, its peak during the
# attack, the p50 and p99 latency of a GET /packages probe made every 100 ms
# meanwhile, and its RSS 5 s after the attack. Each attack gets a fresh
# server. Takes about four minutes per server.
#
# STOWBENCH_BASELINE_SERVER=path measures another stowbench-server (a build
# of an earlier commit, say) in the same run, attack by attack;
# ABUSE_SYNC_GIB sets the size of the synced repository (default 4);
# ABUSE_ATTACKS="stalled trickle" runs only the attacks named.
source "$(dirname "$0")/lib/common.sh"
parse_common_args "$@"
bench_init
if [[ ! -x "$SERVER_BIN" || -n "${STOWBENCH_REBUILD:-}" ]]; then
  note "building a Release build of the server in $BUILD_DIR"
  cmake -S "$REPO_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" -j2 --target stowbench-server >/dev/null
fi
need_tool node nodejs
need_tool curl

SYNC_GIB="${ABUSE_SYNC_GIB:-4}"
ATTACK_SECONDS=15
TRICKLE_SECONDS=30
CHUNK_MIB=1024
TRICKLING=1100
STALLED=1500
if [[ -n "$SMOKE" ]]; then
  SYNC_GIB=0; ATTACK_SECONDS=4; TRICKLE_SECONDS=4; CHUNK_MIB=16; TRICKLING=50; STALLED=50
fi
# The attacking side holds thousands of connections itself.
ulimit -n 8192

servers=("this=$SERVER_BIN")
if [[ -n "${STOWBENCH_BASELINE_SERVER:-}" ]]; then
  [[ -x "$STOWBENCH_BASELINE_SERVER" ]] || die "no executable at STOWBENCH_BASELINE_SERVER"
  servers+=("baseline=$STOWBENCH_BASELINE_SERVER")
fi

# start_abuse_server BIN ROOT DESCRIPTORS -> SERVER_PORT, SERVER_PID: the
# server with a descriptor limit (soft and hard) of DESCRIPTORS.
start_abuse_server() {
  local bin="$1" root="$2" descriptors="$3" out="$WORK/server.$RANDOM.out"
  mkdir -p "$root"
  start_bg bash -c 'ulimit -n "$1" && exec "${@:2}"' limit "$descriptors" \
    "$bin" --root "$root" --listen 127.0.0.1:0 >"$out" 2>&1
  SERVER_PID=$!
  wait_until 20 grep -q "listening on" "$out" || die "the server did not start: $(cat "$out")"
  SERVER_PORT="$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\).*|\1|p' "$out")"
}

# One record, so that the probe's list has something to say.
seed_record() {
  local dir="$WORK/seed"
  mkdir -p "$dir"
  printf 'tool' >"$dir/tool.msi"
  (cd "$dir" && sha256sum tool.msi >tool.msi.checksum)
  curl -sS -o /dev/null -H "Origin: stowbench://localhost" \
    -F os=windows -F package=tool -F version=1.0 \
    -F "file=@$dir/tool.msi;filename=tool.msi" -F "checksum_file=@$dir/tool.msi.checksum;filename=tool.msi.checksum" \
    -F filename=tool.msi -F checksum_filename=tool.msi.checksum \
    "http://127.0.0.1:$SERVER_PORT/packages/upload"
}

sync_once() {
  curl -sS -o /dev/null -X POST -H "Origin: stowbench://localhost" --max-time 900 \
    "http://127.0.0.1:$SERVER_PORT/packages/sync"
}

# The repository the syncs walk: 64 MiB packages with their checksum files,
# hard-linked into each server's root.
sync_template="$WORK/sync-template"
make_sync_template() {
  local count=$((SYNC_GIB * 16)) folder
  ((count > 0)) || count=1
  local size=$((64 << 20))
  [[ -n "$SMOKE" ]] && size=$((1 << 20))
  head -c "$size" /dev/zero | tr '\0' 'p' >"$WORK/package.bin"
  local digest
  digest="$(sha256sum "$WORK/package.bin" | cut -d' ' -f1)"
  for i in $(seq "$count"); do
    folder="$sync_template/windows/bulk$i/1.0"
    mkdir -p "$folder"
    ln "$WORK/package.bin" "$folder/bulk$i.zip"
    echo "$digest  bulk$i.zip" >"$folder/bulk$i.zip.checksum"
  done
}

# run_attack ATTACK COUNT SECONDS SIZE_MIB DESCRIPTORS [sync]
run_attack() {
  local attack="$1" count="$2" seconds="$3" size="$4" descriptors="$5" prepare="${6:-}" entry label bin root
  if [[ -n "${ABUSE_ATTACKS:-}" && " $ABUSE_ATTACKS " != *" $attack "* ]]; then return; fi
  for entry in "${servers[@]}"; do
    label="${entry%%=*}" bin="${entry#*=}"
    root="$WORK/root-$label-$attack-$count"
    if [[ "$prepare" == sync ]]; then cp -al "$sync_template" "$root"; fi
    start_abuse_server "$bin" "$root" "$descriptors"
    seed_record
    # The repository is indexed first: the attack is syncs with nothing new.
    if [[ "$prepare" == sync ]]; then sync_once; fi
    node "$BENCH_LIB/abuse.js" "$attack" "$count" "$label" "http://127.0.0.1:$SERVER_PORT" "$SERVER_PID" \
      "$seconds" "$size"
    stop_pid "$SERVER_PID"
    rm -rf "$root"
  done
}

make_sync_template
echo "## Reference server under attack (load at start $(load_average))"
echo
echo "RSS in MiB; probe latency in ms (a probe unanswered within 5 s counts as slower than any)."
echo
echo "| Attack | Server | RSS idle | RSS peak | probe p50 | probe p99 | probes answered | RSS 5 s after |"
echo "|---|---|---|---|---|---|---|---|"
run_attack chunk-line 1 "$ATTACK_SECONDS" "$CHUNK_MIB" 8192
run_attack chunk-line 3 "$ATTACK_SECONDS" "$CHUNK_MIB" 8192
run_attack trailers 1 "$ATTACK_SECONDS" "$CHUNK_MIB" 8192
run_attack syncs 8 "$ATTACK_SECONDS" 0 8192 sync
run_attack trickle "$TRICKLING" "$TRICKLE_SECONDS" 0 1024
run_attack stalled "$STALLED" "$ATTACK_SECONDS" 1 8192
