#!/usr/bin/env bash
# under-window-manager.sh WxH PROGRAM [ARGS...]: runs PROGRAM on a virtual X
# screen of WxH pixels managed by a real window manager (openbox), which
# frames windows some time after they are shown, as a desktop does; a bare
# virtual X server frames none. PROGRAM starts once openbox manages the
# screen, and its exit code is this script's.
set -euo pipefail
size=$1; shift
dir=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

# The server picks a free display itself and names it once it takes clients.
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
read -r display <"$dir/display" || true
[ -n "${display:-}" ] || { cat "$dir/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

# openbox runs its start-up command once it manages the screen; the command
# runs PROGRAM where this script was started, and then ends openbox.
{ printf 'cd %q\n' "$PWD"; printf '%q ' "$@"; } >"$dir/program"
cat >"$dir/startup" <<EOF
#!/usr/bin/env bash
bash "$dir/program"
echo \$? >"$dir/status"
openbox --exit
EOF
openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml --startup "bash $dir/startup"
[ -s "$dir/status" ] || { echo "openbox did not run $1" >&2; exit 1; }
exit "$(cat "$dir/status")"
