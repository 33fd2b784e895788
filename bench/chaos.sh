#!/usr/bin/env bash
# The shared repository under engine faults. Three clients upload for 120 s
# to two servers on one radosgw + PostgreSQL while PostgreSQL restarts three
# times and radosgw three times (scripts/engines.sh restart). Afterwards:
# every upload answered 201 is listed by both servers and its objects verify
# with sha256sum -c; after one sync, no record lacks its objects and no
# object lacks its record; the answers the clients saw, counted; the time
# from each engine's return to the next 201. Then the folder store while the
# disk fails (EIO) for chosen package files during syncs: records lost.
# Starts its own engines; needs root.
source "$(dirname "$0")/lib/common.sh"
parse_common_args "$@"
bench_init
need_tool node nodejs
need_tool psql postgresql-client-15

DURATION=120
RESTARTS=3
if [[ -n "$SMOKE" ]]; then DURATION=40; RESTARTS=1; fi
SHIM="$BUILD_DIR/tests/server/libstowbench_io_fault_shim.so"
if [[ ! -x "$SERVER_BIN" || ! -f "$SHIM" || -n "${STOWBENCH_REBUILD:-}" ]]; then
  note "building a Release server in $BUILD_DIR"
  cmake -S "$REPO_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" -j2 --target stowbench-server stowbench_io_fault_shim >/dev/null
fi

ENGINES="$WORK/engines"
chmod o+x "$WORK"  # PostgreSQL runs as its own user below it
trap 'bash "$REPO_DIR/scripts/engines.sh" stop "$ENGINES" || true; cleanup' EXIT
bash "$REPO_DIR/scripts/engines.sh" start "$ENGINES"
# shellcheck source=/dev/null
source "$ENGINES/engines.env"
engines() { bash "$REPO_DIR/scripts/engines.sh" "$1" "$ENGINES" "$2" >>"$WORK/engines.log" 2>&1; }

ORIGIN="stowbench://localhost"
LIST="/packages?os=linux&package=chaos&distro=debian&release=12"
mkdir -p "$WORK/data" "$WORK/fetched"

# upload BASE VERSION FILENAME SIZE_KIB -> one line "<ms> <version> <status> <sha256>" on stdout
upload() {
  local base=$1 version=$2 name=$3 kib=$4 file
  file="$WORK/data/$version-$name"
  head -c $((kib * 1024)) /dev/urandom >"$file"
  local sum
  sum=$(sha256sum "$file" | cut -d' ' -f1)
  printf '%s  %s\n' "$sum" "$name" >"$file.checksum"
  local status
  status=$(curl -s -o /dev/null -w '%{http_code}' --max-time 180 -H "Origin: $ORIGIN" \
    -F os=linux -F package=chaos -F "version=$version" -F "file=@$file;filename=$name" \
    -F "checksum_file=@$file.checksum;filename=$name.checksum;type=text/plain" -F "filename=$name" \
    -F "checksum_filename=$name.checksum" -F distro=debian -F release=12 "$base/packages/upload" || true)
  rm -f "$file" "$file.checksum"
  echo "$(now_ms) $version $status $sum"
}

# client N DEADLINE BASES...: uploads until the deadline, taking turns at the
# servers; every fourth upload repeats the version before it (a 409 unless
# that one failed), every tenth is 9 MiB (a multipart upload).
client() {
  local n=$1 deadline=$2 i=0 version kib
  shift 2
  local bases=("$@")
  while ((${EPOCHSECONDS} < deadline)); do
    i=$((i + 1))
    version="$n.$i"
    ((i % 4 == 0)) && version="$n.$((i - 1))"
    kib=$((RANDOM % 256 + 1))
    ((i % 10 == 0)) && kib=$((9 * 1024))
    upload "${bases[$(((n + i) % ${#bases[@]}))]}" "$version" pkg.bin "$kib"
  done
}

# list BASE -> "<version> <sha256>" of every record, sorted
list() {
  curl -s --max-time 60 -H "Origin: $ORIGIN" "$1$LIST" | node -e '
    let t = ""; process.stdin.on("data", d => t += d).on("end", () => {
      for (const r of JSON.parse(t).packages) console.log(r.version + " " + r.sha256);
    });' | sort
}

s3() {
  curl -sS --fail --max-time 60 --aws-sigv4 "aws:amz:$AWS_REGION:s3" --user "$AWS_ACCESS_KEY_ID:$AWS_SECRET_ACCESS_KEY" \
    -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" "$@"
}

# objects PREFIX -> every key below PREFIX/, relative to it
objects() {
  local prefix=$1 token="" page
  while :; do
    # The query in the order and encoding of the signature's canonical form.
    page=$(s3 "$STOWBENCH_S3_ENDPOINT/$STOWBENCH_S3_BUCKET?${token:+continuation-token=$token&}list-type=2&prefix=$prefix%2F")
    grep -o '<Key>[^<]*</Key>' <<<"$page" | sed -e 's|<Key>||' -e 's|</Key>||' -e "s|^$prefix/||"
    grep -q '<IsTruncated>true</IsTruncated>' <<<"$page" || break
    token=$(sed -n 's|.*<NextContinuationToken>\([^<]*\)</NextContinuationToken>.*|\1|p' <<<"$page" |
      node -e 'let t="";process.stdin.on("data",d=>t+=d).on("end",()=>process.stdout.write(encodeURIComponent(t.trim())))')
  done
}

# --- radosgw + PostgreSQL, two servers
psql -q "$STOWBENCH_PG_URI" -c "CREATE DATABASE chaos" >/dev/null
PREFIX="chaos-$RANDOM"
SHARED=(--store "s3://$STOWBENCH_S3_BUCKET/$PREFIX" --s3-endpoint "$STOWBENCH_S3_ENDPOINT"
  --index "${STOWBENCH_PG_URI/\/postgres\?//chaos?}")
start_server "$WORK/root-1" "$ORIGIN" "${SHARED[@]}"
BASES=("http://127.0.0.1:$SERVER_PORT")
start_server "$WORK/root-2" "$ORIGIN" "${SHARED[@]}"
BASES+=("http://127.0.0.1:$SERVER_PORT")

note "three clients upload for $DURATION s while the engines restart $RESTARTS times each"
deadline=$((EPOCHSECONDS + DURATION))
client_pids=()
for n in 1 2 3; do
  client "$n" "$deadline" "${BASES[@]}" >"$WORK/answers-$n.log" &
  client_pids+=("$!")
done
# Restarts at fixed offsets from the start, the last well before the end,
# so that every return is followed by uploads.
step=$((DURATION / (2 * RESTARTS + 2)))
start=$EPOCHSECONDS
: >"$WORK/returns.log"
turn=0
for ((k = 1; k <= RESTARTS; k++)); do
  for engine in postgres radosgw; do
    turn=$((turn + 1))
    while ((EPOCHSECONDS < start + turn * step)); do sleep 0.2; done
    engines restart "$engine"
    echo "$(now_ms) $engine" >>"$WORK/returns.log"
  done
done
wait "${client_pids[@]}"
cat "$WORK"/answers-*.log | sort -n >"$WORK/answers.log"

count() { awk -v s="$1" '$3 == s' "$WORK/answers.log" | wc -l; }
others=$(awk '$3 != 201 && $3 != 409 && $3 != 503' "$WORK/answers.log" | wc -l)
awk '$3 == 201 {print $2 " " $4}' "$WORK/answers.log" | sort >"$WORK/created"
created=$(wc -l <"$WORK/created")

listed_ok=0
for base in "${BASES[@]}"; do
  list "$base" >"$WORK/listed"
  if cmp -s "$WORK/created" "$WORK/listed"; then listed_ok=$((listed_ok + 1)); fi
done

# What a user downloads verifies with the standard tool.
verified=0
while read -r version _; do
  dir="$WORK/fetched/$version"
  mkdir -p "$dir"
  s3 -o "$dir/pkg.bin" "$STOWBENCH_S3_ENDPOINT/$STOWBENCH_S3_BUCKET/$PREFIX/linux/debian/12/chaos/$version/pkg.bin" &&
    s3 -o "$dir/pkg.bin.checksum" \
      "$STOWBENCH_S3_ENDPOINT/$STOWBENCH_S3_BUCKET/$PREFIX/linux/debian/12/chaos/$version/pkg.bin.checksum" &&
    (cd "$dir" && sha256sum --quiet -c pkg.bin.checksum >/dev/null 2>&1) && verified=$((verified + 1))
  rm -rf "$dir"
done <"$WORK/created"

curl -s --max-time 300 -X POST -H "Origin: $ORIGIN" "${BASES[0]}/packages/sync" >"$WORK/sync.json"
list "${BASES[0]}" | awk '{print "linux/debian/12/chaos/" $1 "/pkg.bin"}' >"$WORK/record-keys"
objects "$PREFIX" | sort >"$WORK/object-keys"
grep -v '\.checksum$' "$WORK/object-keys" | grep -v '^\.stowbench/' >"$WORK/package-keys" || true
records_without=0
while read -r key; do
  grep -qxF "$key" "$WORK/object-keys" && grep -qxF "$key.checksum" "$WORK/object-keys" ||
    records_without=$((records_without + 1))
done <"$WORK/record-keys"
objects_without=$(sort "$WORK/record-keys" | comm -13 - "$WORK/package-keys" | wc -l)
server_files=$(grep -c '^\.stowbench/' "$WORK/object-keys" || true)

# The time from each engine's return to the next 201.
recovery=""
while read -r back engine; do
  first=$(awk -v t="$back" '$3 == 201 && $1 > t {print $1; exit}' "$WORK/answers.log")
  recovery+="| $engine back at +$(awk -v b="$back" -v s="$(head -1 "$WORK/answers.log" | cut -d' ' -f1)" \
    'BEGIN {printf "%.1f", (b - s) / 1000}') s | $(awk -v a="${first:-}" -v b="$back" \
    'BEGIN {if (a == "") print "none"; else printf "%.2f s", (a - b) / 1000}') |"$'\n'
done <"$WORK/returns.log"

# --- folders + SQLite while the disk fails for chosen package files
note "folder store: syncs while lookups and opens of three package files fail with EIO"
start_server "$WORK/root-folder" "$ORIGIN"
FOLDER="http://127.0.0.1:$SERVER_PORT"
for n in 1 2 3 4 5; do upload "$FOLDER" "seed.$n" "seed$n.bin" 64 >/dev/null; done
stop_pid "$SERVER_PID"
LD_PRELOAD="$SHIM" STOWBENCH_IO_FAULT_NAMES="seed1.bin/seed2.bin/seed3.bin" STOWBENCH_IO_FAULT_ERRNO=EIO \
  start_server "$WORK/root-folder" "$ORIGIN"
FOLDER="http://127.0.0.1:$SERVER_PORT"
deadline=$((EPOCHSECONDS + DURATION / 4))
client 1 "$deadline" "$FOLDER" >/dev/null &
folder_client=$!
syncs=0 sync_failures=0 removed=0 unreadable_max=0
while ((EPOCHSECONDS < deadline)); do
  if curl -sf --max-time 60 -X POST -H "Origin: $ORIGIN" "$FOLDER/packages/sync" >"$WORK/folder-sync.json"; then
    syncs=$((syncs + 1))
    read -r gone unreadable < <(node -e '
      const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
      console.log(r.removed_missing_records.length + " " + r.unreadable.length);' "$WORK/folder-sync.json")
    removed=$((removed + gone))
    ((unreadable > unreadable_max)) && unreadable_max=$unreadable
  else
    sync_failures=$((sync_failures + 1))
  fi
  sleep 2
done
wait "$folder_client"
seeds_left=$(curl -s -H "Origin: $ORIGIN" "$FOLDER/packages?os=linux&package=chaos&distro=debian&release=12" |
  grep -o '"filename":"seed[0-9].bin"' | wc -l)

cat <<EOF
## Engine faults (bench/chaos.sh)

Three clients, $DURATION s, two servers on radosgw + PostgreSQL; PostgreSQL and
radosgw restarted $RESTARTS times each. Load average at the end: $(load_average).

| Answers the clients saw | Count |
|---|---|
| 201 | $(count 201) |
| 409 | $(count 409) |
| 503 | $(count 503) |
| anything else | $others |

| Check | Result |
|---|---|
| uploads answered 201 | $created |
| listed by both servers, with the uploaded SHA-256 | $([[ $listed_ok -eq 2 ]] && echo "yes" || echo "NO ($listed_ok of 2 servers)") |
| objects that verify with sha256sum -c | $verified of $created |
| records without their objects, after one sync | $records_without |
| package objects without a record, after one sync | $objects_without |
| the servers' own objects left (staging, intents) | $server_files |

| Engine | From its return to the next 201 |
|---|---|
$(printf '%s' "$recovery")

Folders + SQLite, $((DURATION / 4)) s of uploads with a sync every 2 s while
3 of 5 seeded package files fail with EIO: $syncs syncs answered, $sync_failures
failed, at most $unreadable_max records reported "unreadable", $removed records
removed, $seeds_left of 5 seeded records still listed.
EOF
