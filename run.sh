#!/usr/bin/env bash
# The main job on the embedded defaults: installs what is missing, builds, and shows what the
# add-on makes of a handful of addresses.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh build -DZUV_BENCH=OFF

export ZUV_HOME=${ZUV_HOME:-$(mktemp -d /tmp/zuv-run.XXXXXX)}
echo "Profile: $ZUV_HOME"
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
