#!/usr/bin/env bash
# Installs the page tests' npm packages into tests/pages/node_modules from the lock file, when
# the lock file changed since the last install. A lock keeps two runs from installing at once.
set -euo pipefail
dir=$(cd "$(dirname "$0")/../tests/pages" && pwd)
exec 9>"$dir/.install.lock"
flock 9
stamp="$dir/node_modules/.zuv-installed"
want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null || true)" != "$want" ]; then
  echo "Installing the page tests' packages (npm ci)"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" >"$stamp"
fi
