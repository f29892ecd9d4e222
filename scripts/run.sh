#!/usr/bin/env bash
# Sets up, builds and runs the engine in the desktop host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "run: the desktop host is not built yet" >&2
exit 1
