#!/usr/bin/env bash
# The main job on the embedded defaults: installs what is missing, builds, and shows what the
# add-on makes of a handful of addresses.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
# Only what the main job runs; ./test.sh builds the rest.
ZUV_TARGETS="zuv zuvctl zuv-server zuvhost" scripts/build.sh build -DZUV_BENCH=OFF

export ZUV_HOME=${ZUV_HOME:-$(mktemp -d /tmp/zuv-run.XXXXXX)}
echo "Profile: $ZUV_HOME"

# The reference service on loopback, with the demo data, for as long as this script runs.
data=$(mktemp -d /tmp/zuv-server.XXXXXX)
server_out="$data/ready.txt"
build/server/zuv-server --data "$data/db" >"$server_out" 2>"$data/server.log" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; rm -rf "$data"' EXIT
ready=""
for _ in $(seq 1 200); do
  ready=$(head -n 1 "$server_out" 2>/dev/null || true)
  [[ $ready == "zuv-server ready "* ]] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$data/server.log" >&2; echo "zuv-server did not start" >&2; exit 1; }
  sleep 0.05
done
[[ $ready == "zuv-server ready "* ]] || { echo "zuv-server did not report ready" >&2; exit 1; }
echo "$ready"
read -r _ _ http_url https_url ca <<<"$ready"
build/tools/zuvctl use-service "$http_url" "$https_url" "${ca#ca=}"
build/tools/zuvctl register
# A shared-hosting domain, so per-user sites get their own targets.
build/tools/zuvctl reg set 'Software\Kestrova\ZUV\shared' 1 sz 'pages.example'
echo "URL	target	normalized	display"
build/tools/zuvctl target \
  'http://WWW.Example.COM./' \
  'https://www2.example.org/index.html' \
  'http://www.www.example.com/a/b?q=1' \
  'ftp://files.example.net/pub/' \
  'http://pages.example/alice/index.html' \
  'http://pages.example/Alice/notes/' \
  'http://bücher.example/' \
  'file:///etc/hostname' || true
# An update check, then the ratings of a few of the service's demo sites (record: target,
# status, inprogress, changed, warned, updated, then reputation/confidence/testimony per
# application 0..5).
build/tools/zuvctl update
build/tools/zuvctl query 'http://www.example.com/' 'https://example.org/' 'http://malware.example/x' \
  'http://phishing.example/'
# A rating of the user's own, submitted; no entry is left once the service confirms it.
build/tools/zuvctl rate 'http://example.net/' 0=80 4=90
build/tools/zuvctl pending ls
