#!/bin/sh
# Runs a command in a D-Bus session of its own with a real Secret Service:
# gnome-keyring-daemon, its keyring unlocked with a throwaway password and
# kept in a temporary folder, so no test touches the user's keyring.
#
#   with_secret_service.sh COMMAND [ARGUMENTS...]
set -eu

if [ -z "${STOWBENCH_SECRET_SESSION:-}" ]; then
  STOWBENCH_SECRET_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi

home=$(mktemp -d)
daemon=""
cleanup() {
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

mkdir -m 700 "$home/data" "$home/runtime"
printf 'test-keyring' | XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
  gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>"$home/daemon.log" &
daemon=$!

has_service() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
tries=0
until has_service; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$daemon" 2>/dev/null; then
    echo "with_secret_service.sh: gnome-keyring-daemon did not offer the Secret Service:" >&2
    cat "$home/daemon.log" >&2
    exit 1
  fi
  sleep 0.1
done

"$@"
