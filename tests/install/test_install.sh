#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop and an administrator
# get: the layout, the launcher entry and metainfo (validated), the systemd unit, and both
# programs started from the installed files (the client headless, from its .desktop entry).
set -euo pipefail
build="$1"
work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

# Layout.
[[ -L "$prefix/bin/quorvel" ]] || fail "bin/quorvel is not a link"
[[ "$(readlink -f "$prefix/bin/quorvel")" == "$(readlink -f "$prefix/lib/quorvel/quorvel")" ]] \
    || fail "bin/quorvel does not lead to lib/quorvel/quorvel"
[[ -x "$prefix/lib/quorvel/quorvel" ]] || fail "no program in lib/quorvel"
[[ -x "$prefix/bin/quorvel-server" ]] || fail "no server in bin"
# The imaging module sits beside the program and finds libvips.
module="$prefix/lib/quorvel/libquorvel_vips.so"
[[ -f "$module" ]] || fail "lib/quorvel/libquorvel_vips.so missing"
linked="$(ldd "$module")"
grep -q 'libvips\.so' <<<"$linked" || fail "the imaging module does not link libvips"
! grep -q 'not found' <<<"$linked" || fail "the imaging module has missing libraries: $linked"
# So do the speech, microphone and credential store modules, with their libraries.
for name in speech audio keychain; do
    module="$prefix/lib/quorvel/libquorvel_$name.so"
    [[ -f "$module" ]] || fail "lib/quorvel/libquorvel_$name.so missing"
    ! ldd "$module" | grep -q 'not found' || fail "the $name module has missing libraries"
done
for picture in icon.png warning.png; do
    [[ -s "$prefix/lib/quorvel/img/$picture" ]] || fail "img/$picture missing beside the program"
done
for size in 16 22 24 32 48 64 128 256 512; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/quorvel.png"
    [[ -s "$icon" ]] || fail "icon ${size}x${size} missing"
    [[ "$(identify -format '%wx%h' "$icon")" == "${size}x${size}" ]] || fail "icon $icon has the wrong size"
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/quorvel.svg" || fail "no scalable icon"
desktop="$prefix/share/applications/quorvel.desktop"
metainfo="$prefix/share/metainfo/org.quorvel.Quorvel.metainfo.xml"

# The launcher entry and metainfo pass the desktop's own validators.
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=quorvel %U' "$desktop" || fail "Exec line"
grep -qx 'Icon=quorvel' "$desktop" || fail "Icon line"
grep -Eq '^Categories=.*Office;.*Utility;' "$desktop" || fail "Categories"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q '<launchable type="desktop-id">quorvel.desktop</launchable>' "$metainfo" || fail "launchable"

# The unit starts the installed server.
unit="$prefix/lib/systemd/system/quorvel-server.service"
grep -qx "ExecStart=$prefix/bin/quorvel-server --listen 127.0.0.1:8731 --db /var/lib/quorvel-server/quorvel-server.db" \
    "$unit" || fail "unit's ExecStart: $(grep ExecStart "$unit")"

# The installed client, started as the launcher would (PATH, the Exec line, no arguments for
# %U), from a folder without pictures: it finds them beside itself.
home="$work/home"
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"
exec_line="$(sed -n 's/^Exec=//p' "$desktop" | sed 's/ %U//')"
# exec: the recorded process id is the client's own, so the clean-up ends it (a subshell's id
# would leave the client running after the test).
(
    cd /
    exec env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$home" XDG_CONFIG_HOME="$home/config" \
        XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen \
        QUORVEL_ACCOUNT_URL=http://127.0.0.1:9 $exec_line >"$work/client.log" 2>&1
) &
pids+=($!)
for _ in $(seq 100); do
    grep -q 'Showing login window' "$work/client.log" 2>/dev/null && break
    sleep 0.1
done
grep -q 'Showing login window' "$work/client.log" || { cat "$work/client.log"; fail "installed client did not start"; }
grep -qF "✅ Icon loaded from: $prefix/lib/quorvel/img/icon.png" "$work/client.log" \
    || { cat "$work/client.log"; fail "installed client did not find its icon"; }

# The installed server answers.
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
"$prefix/bin/quorvel-server" --listen "127.0.0.1:$port" --db "$work/server.db" >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { cat "$work/server.log"; fail "installed server did not listen"; }
echo "PASS: installed layout under $prefix"
