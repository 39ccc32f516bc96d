#!/usr/bin/env bash
# The main job on the embedded defaults: installs what is missing, builds, starts the
# reference service with its demo data, and takes the add-on through a tour of sites in the
# stand-in browser: every navigation prints a line with the button's status, icon, tooltip,
# the warning decision and whether the window shows the loading or blocked page, and every
# stop of the tour leaves a screenshot.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
# Only what the main job runs; ./test.sh builds the rest.
ZUV_TARGETS="zuv zuvctl zuv-server zuvhost" scripts/build.sh build -DZUV_BENCH=OFF

export ZUV_HOME=${ZUV_HOME:-$(mktemp -d /tmp/zuv-run.XXXXXX)}
echo "Profile: $ZUV_HOME"

# The reference service on loopback, with the demo data, for as long as this script runs; its
# test control (loopback only) slows one answer down so that a stop can show the loading page.
data=$(mktemp -d /tmp/zuv-server.XXXXXX)
server_out="$data/ready.txt"
build/server/zuv-server --data "$data/db" --test-control >"$server_out" 2>"$data/server.log" &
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
http_port=${http_url##*:}
zuvctl() { build/tools/zuvctl "$@"; }
# The stand-in browser with the add-on; every host name is routed to the service, which
# answers for its demo sites with a small page each. Every stop of a tour (where it waits for
# the browser to be idle, or "snap") is followed by a screenshot of the screen, kept in the
# profile; their names are printed (on standard error, which the tours' filters leave alone).
shots="$ZUV_HOME/screenshots"
mkdir -p "$shots"
browse() {
  local line site=blank script="" taken=()
  # Numbered on from the screenshots already taken: a tour may run in a pipeline's subshell.
  local stop
  stop=$(find "$shots" -name '*.png' | wc -l)
  while IFS= read -r line; do
    # "snap" takes a screenshot of the screen as it is, without waiting for the browser.
    [[ $line == snap ]] || script+="$line"$'\n'
    [[ $line == "go "* ]] && site=$(sed -E 's|^go [a-z]+:/*([^/?#]*).*|\1|' <<<"$line")
    if [[ $line == wait-idle || $line == snap ]]; then
      stop=$((stop + 1))
      taken+=("$shots/$(printf %02d "$stop")-${site//:/_}.png")
      script+="screenshot ${taken[-1]}"$'\n'
    fi
  done
  build/host/zuvhost --route "*=127.0.0.1:$http_port" <<<"$script"
  local file
  for file in "${taken[@]}"; do echo "Screenshot: $file" >&2; done
}
setting() { zuvctl reg set 'Software\Kestrova\ZUV' "$@" >/dev/null; }

echo "== The add-on registers itself into the profile, as the browser's installer would"
build/host/zuvhost --register "$PWD/build/libzuv.so"
# Hosts the user never wants rated.
setting norepsfor sz 'localhost, .intranet.example'

echo "== With the default settings: a site of every level (excellent, good, unsatisfactory, poor, very poor),"
echo "   an unrated site and an excluded host; the poorly rated ones are warned about"
browse <<'TOUR'
go http://www.example.com/
wait-idle
status
go http://good.example/
wait-idle
status
go http://unsatisfactory.example/
wait-idle
status
go http://poor.example/
wait-idle
status
go http://unrated.example/
wait-idle
status
go http://malware.example/
wait-idle
status
go http://wiki.intranet.example/
wait-idle
status
TOUR

# Where things are on the screen, from the browser's own listing of its windows: the rect
# "L T R B" of the last visible window of a class once a probe script (no screenshots) ran.
window_rect() {
  build/host/zuvhost --route "*=127.0.0.1:$http_port" <<<"$2"$'\nwindows' |
    sed -nE "s/^window class=$1 rect=(-?[0-9]+),(-?[0-9]+),(-?[0-9]+),(-?[0-9]+) visible=1 .*/\1 \2 \3 \4/p" |
    tail -n 1
}
read -r bar_l bar_t bar_r bar_b < <(window_rect ZUVBarClass $'go http://www.example.com/\nwait-idle') || true
[[ -n ${bar_b:-} ]] || { echo "zuvhost listed no button" >&2; exit 1; }
button="$(((bar_l + bar_r) / 2)) $(((bar_t + bar_b) / 2))"
read -r win_l win_t _ _ < <(window_rect ZUVWindowClass $'go http://www.example.com/\nwait-idle\nclick '"$button"$'\nwait-idle') || true
[[ -n ${win_t:-} ]] || { echo "a click on the button at $button opened no rating window" >&2; exit 1; }
# In the window: the Privacy slider runs from x 125 to 319 (value = 100 * offset / 194) and y
# 228 to 244; the close button is at (303, 9) to (319, 25).
privacy() { echo "$((win_l + 125 + $1)) $((win_t + 236))"; }
close="$((win_l + 311)) $((win_t + 17))"
echo "   the button at $button, the rating window at $win_l,$win_t"

echo "== The add-on switched off from its button's menu (a right click, the last entry \"Enabled\"): the"
echo "   button greys, the poorly rated site is no longer warned about; a new browser finds it off; on again"
browse <<TOUR
go http://malware.example/
wait-idle
status
menu 6
click $button right
wait-idle
status
go http://malware.example/about
wait-idle
status
TOUR
browse <<TOUR
go http://malware.example/
wait-idle
status
menu 6
click $button right
wait-idle
status
TOUR

echo "== Blocking on for trustworthiness: the loading page while the service answers (slowly, here),"
echo "   the block, and the way on to a good site"
setting warning_type_0 dword 2
curl -sf -d '' "$http_url/_control/fault?endpoint=query&delay_ms=3000&count=1" >/dev/null
browse <<'TOUR'
go http://phishing.example/login
wait 1000
status
snap
wait-idle
status
go http://example.org/
wait-idle
status
TOUR

# What the service and the profile now hold: the ratings the add-on asked for, a rating of
# the user's own submitted (no entry is left pending once the service confirms it).
zuvctl query 'http://phishing.example/'
zuvctl rate 'http://example.net/' 0=80 4=90
zuvctl pending ls

# Warnings as by default again (blocking off), so the poorly rated site shows its page.
setting warning_type_0 dword 1

echo "== The rating window: a click on the button shows the site's ratings; the pointer over a slider"
echo "   previews a rating there without storing it; the close button hides the window"
browse <<TOUR
go http://www.example.com/
wait-idle
status
click $button
wait-idle
mouse $(privacy 150)
wait-idle
click $close
wait-idle
TOUR
echo "== A poorly rated site rated with the Privacy slider: a click at 20, then a drag from there to 79;"
echo "   the close button hides the window and hands the rating on to the service"
browse <<TOUR
go http://malware.example/
wait-idle
click $button
wait-idle
click $(privacy 39)
wait-idle
drag $(privacy 39) $(privacy 155)
wait-idle
click $close
wait-idle
status
TOUR
echo "== A click on the Privacy slider rates a site 50; the browser taking the focus closes the window"
browse <<TOUR
go http://suspicious.example/
wait-idle
status
click $button
wait-idle
click $(privacy 97)
wait-idle
focus
wait-idle
status
TOUR
echo "== A newer version announced (as the service's update answer stores it): the update notice under an"
echo "   important message and a user line with its notice"
setting update_version dword 20100101
setting update_url sz "$http_url/download/"
browse <<TOUR
go http://example.net/
wait-idle
status
click $button
wait-idle
focus
wait-idle
TOUR
zuvctl reg del 'Software\Kestrova\ZUV' update_version
zuvctl reg del 'Software\Kestrova\ZUV' update_url
echo "== The colour-blind look: the accessible pictures, underlined links"
setting accessible dword 1
browse <<TOUR
go http://suspicious.example/
wait-idle
click $button
wait-idle
focus
wait-idle
TOUR
zuvctl reg del 'Software\Kestrova\ZUV' accessible
echo "-- the service's stored ratings of the user (witness, target, application, value)"
build/server/zuv-server --data "$data/db" --list-testimonies

echo "== A search with icons: the demo engine's result pages as the add-on leaves them, an icon after each result link"
setting warning_type_0 dword 1
# What the add-on made of the pages, printed one result a line (the screenshots show them).
browse <<'TOUR' | sed -e 's/<li>/\n<li>/g' -e 's/<\/ol>/\n/g' | grep -E '^(status|navigate|cancel) |^<li>'
go http://localhost/search?q=example.
wait-idle
html
go http://localhost/search?q=ware
wait-idle
html
TOUR

echo "== The warning overlay over poorly rated sites, and its three ways on"
# The overlay lies over the content view (41,97)-(999,759): 17% down the "WARNING" picture
# (112 high), 20 below it the title line (31), a row (43) per application warned about, then
# "Go to site", "Add to my whitelist" and "View details", their middles 30, 60 and 90 below.
way_on() { echo "520 $((97 + 113 + 112 + 20 + 31 + 43 * $1 + 30 * $2))"; }
overlay_lines() { grep -E '^(status|navigate|cancel|text) |class=ZUVWarningClass'; }
echo "-- \"Go to site\" on phishing.example (three applications): the page is usable, and no second warning"
browse <<TOUR | overlay_lines
go http://phishing.example/
wait-idle
status
windows
click $(way_on 3 1)
wait-idle
windows
page-text h1
go http://phishing.example/about
wait-idle
status
windows
TOUR
echo "-- \"Add to my whitelist\" on malware.example (two applications: the user's Privacy rating, 79, is above"
echo "   the level): the user's own ratings override the site's, so a new browser goes there without a warning"
browse <<TOUR | overlay_lines
go http://malware.example/
wait-idle
status
windows
click $(way_on 2 2)
wait-idle
windows
TOUR
browse <<TOUR | overlay_lines
go http://malware.example/
wait-idle
status
windows
TOUR
echo "-- \"View details\": the site's scorecard on the service's web site, in the same window"
browse <<TOUR | overlay_lines
go http://phishing.example/
wait-idle
click $(way_on 3 3)
wait-idle
status
TOUR

echo "== Search icons on the screen: the popup over one icon after its delay, a click on it opening the scorecard in a new tab"
# The stand-in's view shows no frames: the frames' documents are printed. The pointer rests on
# malware.example's icon, right after its link, (170, 202).
browse <<'TOUR' | sed -e 's/<li>/\n<li>/g' -e 's/<\/ol>/\n/g' | grep -E '^(status|navigate|cancel) |^<li>|class=ZUVPopupClass'
go http://localhost/search?q=nothing&frames=1
wait-idle
html 0
html 1
go http://localhost/search?q=ware
wait-idle
page-hover [zuvtarget=malware.example] 170 202
wait 600
wait-idle
windows
page-click [zuvtarget=malware.example]
wait-idle
status
TOUR

# --- The settings page and the service's web site -------------------------------------------
echo "== The settings page: the inputs as loaded, the trustworthiness warning level and one search rule changed, saved"
zuvctl update >/dev/null  # the service's search rules, so the page lists them
browse <<'TOUR' || echo "zuvhost: the settings page did not take every step" >&2
go zuv:settings
wait-idle
page-inputs [zuvpref]
page-set #warning_level_0 value 59
page-set #search.zuvdemo.enabled checked 0
page-click #zuvsave
wait-idle
TOUR
echo "Stored: warning_level_0=$(zuvctl reg get 'Software\Kestrova\ZUV' warning_level_0)" \
     "search\\zuvdemo enabled=$(zuvctl reg get 'Software\Kestrova\ZUV\search\zuvdemo' enabled)"
echo "== The saved level at work: suspicious.example (trustworthiness 45), shown without a warning at the"
echo "   default level 39, is now warned about; with its search rule off, the demo engine's results have no icons"
browse <<'TOUR' | sed -e 's/<li>/\n<li>/g' -e 's/<\/ol>/\n/g' | grep -E '^(status|navigate|cancel) |class=ZUVWarningClass|^<li>.*(malware|suspicious)'
go http://suspicious.example/
wait-idle
status
windows
go http://localhost/search?q=ware
wait-idle
html
TOUR

echo "== The service's web site: one login links the add-on, which then signs the user in on its own"
site="http://$(zuvctl reg get 'Software\Kestrova\ZUV' site_host)"
browse <<TOUR
go $site/login?user=demo
wait-idle
go $site/my
wait-idle
page-text #signin
TOUR
echo "-- a new browser, without the login's session"
browse <<TOUR
go $site/my
wait-idle
page-text #signin
page-text #visitor
TOUR
zuvctl cookies ls "$site/"

echo "== The screenshots of every stop: $shots ($(find "$shots" -name '*.png' | wc -l) files)"
