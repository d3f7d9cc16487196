#!/usr/bin/env bash
# Runs every benchmark case of bench/cases in name order.
# usage: bench/run.sh [path of the built hakowake, default build/hakowake]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:-build/hakowake}")
for case in "$here"/cases/*.sh; do
  echo "== $(basename "$case" .sh)"
  bash "$case" "$bin"
done
