#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, starts the reference
# repository server on 127.0.0.1:8080 (unless something already listens
# there) and opens Stowbench UI. The server stops when the window closes.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Ninja for a new build tree, as the test command builds (an existing tree
# keeps its generator).
export CMAKE_GENERATOR=Ninja
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target stowbench-ui stowbench-server

listening() { (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null; }

server_pid=""
if ! listening; then
  data="${XDG_DATA_HOME:-$HOME/.local/share}/stowbench-server"
  build/server/stowbench-server --root "$data" --listen 127.0.0.1:8080 &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    listening && break
    kill -0 "$server_pid" 2>/dev/null || { echo "the repository server failed to start" >&2; exit 1; }
    sleep 0.1
  done
  echo "Repository server on http://127.0.0.1:8080 with its data in $data"
fi

build/shell/stowbench-ui
