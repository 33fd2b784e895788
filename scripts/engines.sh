#!/usr/bin/env bash
# Starts and stops the two engines that the server can run against besides
# its own folders and SQLite: a single-node Ceph cluster with its S3 gateway
# (radosgw) and a PostgreSQL 15 cluster, both private to this machine's
# loopback and kept under one scratch folder.
#
#   bash scripts/engines.sh start DIR   # prints nothing; writes DIR/engines.env
#   bash scripts/engines.sh stop DIR    # stops what start left running
#   bash scripts/engines.sh stop-one DIR postgres|radosgw    # one engine down,
#   bash scripts/engines.sh start-one DIR postgres|radosgw   # and up again,
#   bash scripts/engines.sh restart DIR postgres|radosgw     # or both, for fault tests
#
# DIR/engines.env holds the shell assignments a test or benchmark needs:
# STOWBENCH_S3_ENDPOINT, STOWBENCH_S3_BUCKET, AWS_ACCESS_KEY_ID,
# AWS_SECRET_ACCESS_KEY, AWS_REGION and STOWBENCH_PG_URI (a libpq URI over a
# Unix socket), and STOWBENCH_ENGINES_DIR and STOWBENCH_ENGINES_SCRIPT for
# tests that stop and start an engine. Every process started is recorded in
# DIR/pids and stopped by its id. Needs the packages of scripts/install-deps.sh; run as root (the
# PostgreSQL server then runs as the user "postgres").
set -euo pipefail

readonly kBucket=stowbench
readonly kAccessKey=STOWBENCHTESTKEY0001
readonly kSecretKey=stowbench-test-secret-key-for-loopback-only
readonly kPgBin=/usr/lib/postgresql/15/bin

die() {
  echo "engines: $*" >&2
  for log in "$dir"/log/*.log; do
    [ -s "$log" ] || continue
    echo "--- last lines of $log" >&2
    tail -n 20 "$log" >&2
  done
  stop_all
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local bound=$1
  shift
  local deadline=$((SECONDS + bound))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.3
  done
}

# A TCP port on 127.0.0.1 that nothing answers on.
free_port() {
  local port
  for _ in $(seq 200); do
    port=$((20000 + RANDOM % 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  die "no free TCP port found on 127.0.0.1"
}

# Runs a daemon in the foreground of a background job and records its id.
launch() {
  local name=$1
  shift
  setsid "$@" >>"$dir/log/$name.out" 2>&1 </dev/null &
  echo "$! $name" >>"$dir/pids"
}

alive() {
  local name=$1 pid
  pid=$(awk -v n="$name" '$2 == n {print $1}' "$dir/pids")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

stop_all() {
  [ -f "$dir/pids" ] || return 0
  # Newest first: the gateway before the storage it talks to.
  local pids
  pids=$(tac "$dir/pids" | awk '{print $1}')
  for pid in $pids; do kill -TERM "$pid" 2>/dev/null || true; done
  local deadline=$((SECONDS + 20))
  for pid in $pids; do
    while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.2; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -f "$dir/pids"
}

ceph_cli() { ceph -c "$dir/ceph.conf" --connect-timeout 10 "$@"; }

s3_request() {
  curl -sS --fail-with-body --max-time 30 --aws-sigv4 "aws:amz:us-east-1:s3" --user "$kAccessKey:$kSecretKey" \
    -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" "$@"
}

start_ceph() {
  local mon_port rgw_port fsid osd_uuid
  mon_port=$(free_port)
  rgw_port=$(free_port)
  fsid=$(cat /proc/sys/kernel/random/uuid)
  mkdir -p "$dir/ceph/mon" "$dir/ceph/osd" "$dir/ceph/run" "$dir/ceph/rgw"
  # Authentication off: the cluster answers only on loopback, and the S3
  # gateway still checks every request's signature against its own users.
  cat >"$dir/ceph.conf" <<EOF
[global]
fsid = $fsid
mon host = v1:127.0.0.1:$mon_port
public addr = 127.0.0.1
ms bind msgr2 = false
ms bind ipv6 = false
auth cluster required = none
auth service required = none
auth client required = none
run dir = $dir/ceph/run
admin socket = $dir/ceph/run/\$name.asok
log file = $dir/log/\$name.log
keyring = $dir/ceph/keyring
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
osd pool default pg autoscale mode = off
osd crush chooseleaf type = 0
mon allow pool size one = true
mon allow pool delete = true
mon warn on pool no redundancy = false
[mon]
mon data = $dir/ceph/mon/\$name
[osd]
osd data = $dir/ceph/osd/\$name
# Placed in the CRUSH map by the script instead: on start the OSD's own
# create-or-move and device-class commands can reach the monitor before its
# monitor map and be refused as 'wrong fsid'.
osd crush update on start = false
osd class update on start = false
osd objectstore = bluestore
bluestore block create = true
bluestore block size = 21474836480
bluestore fsck on mount = false
osd memory target = 1073741824
bluestore cache autotune = false
bluestore cache size = 134217728
[client.rgw]
rgw frontends = beast endpoint=127.0.0.1:$rgw_port
rgw data = $dir/ceph/rgw
EOF
  ceph-authtool --create-keyring "$dir/ceph/keyring" --gen-key -n mon. --cap mon 'allow *' >/dev/null
  monmaptool --create --addv a "[v1:127.0.0.1:$mon_port]" --fsid "$fsid" "$dir/ceph/monmap" >/dev/null
  ceph-mon -c "$dir/ceph.conf" -i a --mkfs --monmap "$dir/ceph/monmap" --keyring "$dir/ceph/keyring" \
    >>"$dir/log/mkfs.log" 2>&1 || die "ceph-mon --mkfs failed"
  launch ceph-mon ceph-mon -f -c "$dir/ceph.conf" -i a
  wait_for 30 ceph_cli mon stat || die "the Ceph monitor did not answer within 30 s"

  osd_uuid=$(cat /proc/sys/kernel/random/uuid)
  local id
  id=$(ceph_cli osd new "$osd_uuid") || die "ceph osd new failed"
  ceph_cli osd crush add "osd.$id" 1.0 root=default >/dev/null 2>&1 || die "ceph osd crush add failed"
  mkdir -p "$dir/ceph/osd/osd.$id"
  ceph-osd -c "$dir/ceph.conf" -i "$id" --mkfs --osd-uuid "$osd_uuid" >>"$dir/log/mkfs.log" 2>&1 ||
    die "ceph-osd --mkfs failed"
  launch ceph-osd ceph-osd -f -c "$dir/ceph.conf" -i "$id"
  local deadline=$((SECONDS + 60))
  until ceph_cli osd dump 2>/dev/null | grep -q "^osd\.$id up"; do
    alive ceph-osd || die "the Ceph OSD exited"
    [ "$SECONDS" -lt "$deadline" ] || die "the Ceph OSD was not up within 60 s"
    sleep 0.5
  done

  launch_radosgw "http://127.0.0.1:$rgw_port"
  radosgw-admin -c "$dir/ceph.conf" -n client.rgw user create --uid=stowbench --display-name=stowbench \
    --access-key="$kAccessKey" --secret-key="$kSecretKey" >>"$dir/log/radosgw-admin.log" 2>&1 ||
    die "radosgw-admin could not create the S3 user"
  s3_request -X PUT "http://127.0.0.1:$rgw_port/$kBucket" >>"$dir/log/radosgw-admin.log" 2>&1 ||
    die "could not create the bucket $kBucket"
  s3_endpoint="http://127.0.0.1:$rgw_port"
}

launch_radosgw() {
  local endpoint=$1
  launch radosgw radosgw -f -c "$dir/ceph.conf" -n client.rgw
  local deadline=$((SECONDS + 90))
  until curl -s -o /dev/null --max-time 2 "$endpoint/"; do
    alive radosgw || die "radosgw exited"
    [ "$SECONDS" -lt "$deadline" ] || die "radosgw did not answer on $endpoint within 90 s"
    sleep 0.5
  done
}

launch_postgres() {
  local pg="$dir/pg"
  local as_user=()
  # PostgreSQL refuses to run as root; setpriv execs in place, so the
  # recorded id is the server's own.
  [ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=postgres --regid=postgres --init-groups)
  launch postgres "${as_user[@]}" "$kPgBin/postgres" -D "$pg/data" -k "$pg" -c listen_addresses= \
    -c logging_collector=off -c "log_min_messages=warning" -c max_connections=200
  local deadline=$((SECONDS + 30))
  until "$kPgBin/pg_isready" -q -h "$pg" -U postgres; do
    alive postgres || die "postgres exited"
    [ "$SECONDS" -lt "$deadline" ] || die "postgres did not accept connections within 30 s"
    sleep 0.2
  done
}

# Stops one engine by its recorded id. PostgreSQL gets SIGINT, its fast
# shutdown, which ends the sessions of running servers as a restart does
# (SIGTERM would wait for them to disconnect).
stop_one() {
  local name=$1 pid signal=TERM
  pid=$(awk -v n="$name" '$2 == n {print $1}' "$dir/pids")
  [ -n "$pid" ] || die "$name is not running in $dir"
  [ "$name" != postgres ] || signal=INT
  kill "-$signal" "$pid" 2>/dev/null || true
  local deadline=$((SECONDS + 20))
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  awk -v n="$name" '$2 != n' "$dir/pids" >"$dir/pids.new"
  mv "$dir/pids.new" "$dir/pids"
}

start_one() {
  local name=$1
  ! alive "$name" || die "$name is running already in $dir"
  case "$name" in
    postgres) launch_postgres ;;
    radosgw)
      # shellcheck disable=SC1091
      launch_radosgw "$(. "$dir/engines.env" && echo "$STOWBENCH_S3_ENDPOINT")"
      ;;
  esac
}

start_postgres() {
  local pg="$dir/pg"
  mkdir -p "$pg"
  local as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    # PostgreSQL refuses to run as root; setpriv execs in place, so the
    # recorded id is the server's own.
    chown postgres: "$pg"
    chmod 755 "$dir"
    as_user=(setpriv --reuid=postgres --regid=postgres --init-groups)
    "${as_user[@]}" test -x "$pg" ||
      die "the user postgres cannot reach $pg; every folder above it must be searchable (chmod o+x)"
  fi
  "${as_user[@]}" "$kPgBin/initdb" -D "$pg/data" -U postgres --auth=trust -E UTF8 --no-sync \
    >>"$dir/log/initdb.log" 2>&1 || die "initdb failed"
  touch "$dir/log/postgres.log"
  [ "$(id -u)" -ne 0 ] || chown postgres: "$dir/log/postgres.log"
  launch_postgres
  pg_uri="postgresql:///postgres?host=$pg&user=postgres"
}

usage() {
  echo "usage: $0 start|stop DIR, or $0 stop-one|start-one|restart DIR postgres|radosgw" >&2
  exit 2
}

main() {
  local command=${1:-} target=${2:-}
  [ -n "$command" ] && [ -n "$target" ] || usage
  mkdir -p "$target"
  dir=$(cd "$target" && pwd)
  case "$command" in
    start)
      [ ! -f "$dir/pids" ] || die "engines already started in $dir (stop them first)"
      mkdir -p "$dir/log"
      : >"$dir/pids"
      start_postgres
      start_ceph
      cat >"$dir/engines.env" <<EOF
export STOWBENCH_S3_ENDPOINT=$s3_endpoint
export STOWBENCH_S3_BUCKET=$kBucket
export AWS_ACCESS_KEY_ID=$kAccessKey
export AWS_SECRET_ACCESS_KEY=$kSecretKey
export AWS_REGION=us-east-1
export STOWBENCH_PG_URI='$pg_uri'
export STOWBENCH_ENGINES_DIR='$dir'
export STOWBENCH_ENGINES_SCRIPT='$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")'
EOF
      ;;
    stop) stop_all ;;
    stop-one | start-one | restart)
      local engine=${3:-}
      case "$engine" in
        postgres | radosgw) ;;
        *) usage ;;
      esac
      [ -f "$dir/pids" ] || die "no engines started in $dir"
      [ "$command" = start-one ] || stop_one "$engine"
      [ "$command" = stop-one ] || start_one "$engine"
      ;;
    *) usage ;;
  esac
}

dir=""
main "$@"
