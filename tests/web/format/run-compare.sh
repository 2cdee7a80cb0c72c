#!/usr/bin/env sh
# Runs compare.js under node; without node the test is skipped (exit code 77), with a message saying why.
# run-compare.sh REPLAY_PROGRAM READER
node=$(command -v node || command -v nodejs || true)
if [ -z "$node" ]; then
    echo "SKIP: node is not installed (Debian package nodejs), so the JavaScript reader cannot be run"
    exit 77
fi
exec "$node" "$(dirname "$0")/compare.js" "$@"
