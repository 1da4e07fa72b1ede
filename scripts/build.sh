#!/usr/bin/env bash
# Configures and builds into the folder given as first argument (default: build); further arguments
# go to cmake's configure step, e.g. -DEKM_SANITIZE=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
folder="${1:-build}"
shift || true
cmake -S . -B "$folder" "$@"
cmake --build "$folder" -j "$(nproc)"
