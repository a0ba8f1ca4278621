#!/usr/bin/env bash
# Checks a built kalpenor_<version>_<arch>.deb: its fields, its declared dependencies, its file list,
# the menu entry it installs, and that the programs it holds start. Usage: scripts/check-package.sh DEB
set -euo pipefail

deb=${1:?usage: scripts/check-package.sh kalpenor_VERSION_ARCH.deb}
[ -f "$deb" ] || { echo "no such package: $deb" >&2; exit 1; }
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
cd "$(dirname "$0")/.."
failures=0
fail() { echo "PACKAGE CHECK FAILED: $*" >&2; failures=$((failures + 1)); }

field() { dpkg-deb -f "$deb" "$1"; }

# The version is the project's, all four parts, and the file is named as Debian names it.
version=$(sed -n 's/^project(Kalpenor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
[ "$(field Package)" = kalpenor ] || fail "Package is '$(field Package)', not kalpenor"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"
[ "$(basename "$deb")" = "kalpenor_${version}_${arch}.deb" ] || fail "file name $(basename "$deb")"
for f in Maintainer Section Priority Description; do
    [ -n "$(field "$f")" ] || fail "no $f field"
done

# Depends: the libraries the programs link (found by dpkg-shlibdeps) and what they load at run time.
depends=$(field Depends)
echo "Depends: $depends"
for p in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libzip4 libdeflate0 libisal2 \
         libcap2 libglib2.0-0 libssl3 libqt6dbus6 libqt6svg6 qt6-translations-l10n fonts-dejavu-core; do
    grep -Eq "(^|, )$(sed 's/[.+]/\\&/g' <<<"$p")( \(|,|$)" <<<"$depends" || fail "Depends lacks $p"
done

# The file list: the three programs, the menu entry and the icon, all under /usr.
listing=$(dpkg-deb -c "$deb")
echo "$listing"
files=$(awk '{print $6}' <<<"$listing" | sed 's|^\./|/|')
for f in /usr/bin/Kalpenor /usr/bin/kalpenor-cli /usr/bin/kalpenor-reg; do
    grep -Eq "^-rwxr-xr-x root/root .* \.$f\$" <<<"$listing" || fail "$f missing or not an executable of root"
done
for f in /usr/share/applications/kalpenor.desktop /usr/share/icons/hicolor/scalable/apps/kalpenor.svg; do
    grep -Eq "^-rw-r--r-- root/root .* \.$f\$" <<<"$listing" || fail "$f missing or not a plain file"
done
outside=$(grep -Ev '^/usr/(bin|share)(/|$)|^/usr/$|^/$' <<<"$files" || true)
[ -z "$outside" ] || fail "files outside /usr/bin and /usr/share: $outside"

# The unpacked package: a valid menu entry naming the installed window, and programs that start.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
entry=$tmp/usr/share/applications/kalpenor.desktop
if [ -f "$entry" ]; then
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"
    grep -qx 'Exec=/usr/bin/Kalpenor' "$entry" || fail "the menu entry's Exec is not /usr/bin/Kalpenor: $(grep ^Exec= "$entry")"
    grep -qx 'Icon=kalpenor' "$entry" || fail "the menu entry's icon is not kalpenor"
fi
if [ -x "$tmp/usr/bin/kalpenor-cli" ]; then
    v=$(echo "$version" | cut -d. -f1-3)
    b=$(echo "$version" | cut -d. -f4)
    out=$("$tmp/usr/bin/kalpenor-cli" --version) || fail "kalpenor-cli --version failed"
    [ "$out" = "Kalpenor Version $v Build : $b" ] || fail "kalpenor-cli --version says '$out'"
fi
# The automatic save as the package makes it: the timer's service runs the packaged kalpenor-cli on the
# settings file, which makes the save and leaves its record (no user manager is told: none is asked for).
if [ -x "$tmp/usr/bin/kalpenor-cli" ]; then
    home=$tmp/home
    mkdir -p "$home/Mes données" "$home/bin"
    echo alpha >"$home/Mes données/a.txt"
    printf '[Main]\r\neNameForSave_Text=Soir\r\neDirDestinationSave_Text=%s\r\nseKeepSaves_Value=1\r\n\r\n[Main\\lbDirForSave_Items]\r\nCount=1\r\nItem0=%s\r\n' \
        "$home/saves" "$home/Mes données" >"$home/Kalpenor.ini"
    printf '#!/bin/sh\nexit 1\n' >"$home/bin/systemctl" && chmod +x "$home/bin/systemctl"
    run_cli() {
        env XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" XDG_DATA_HOME="$home/data" \
            DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" PATH="$home/bin:$PATH" "$@"
    }
    run_cli "$tmp/usr/bin/kalpenor-cli" schedule daily 21:30 --settings "$home/Kalpenor.ini" >/dev/null || true
    service=$home/config/systemd/user/kalpenor-save.service
    grep -qx "ExecStart=\"$tmp/usr/bin/kalpenor-cli\" save --settings \"$home/Kalpenor.ini\" --scheduled" "$service" \
        || fail "the schedule's service does not run the packaged kalpenor-cli: $(grep ^ExecStart= "$service" 2>&1)"
    grep -qx 'OnCalendar=\*-\*-\* 21:30:00' "$home/config/systemd/user/kalpenor-save.timer" || fail "the timer's calendar"
    for _ in 1 2; do
        run_cli "$tmp/usr/bin/kalpenor-cli" save --settings "$home/Kalpenor.ini" --scheduled >/dev/null \
            || fail "the scheduled save failed"
    done
    [ "$(ls "$home/saves" | grep -c '^Soir-.*\.ini$')" = 1 ] || fail "the scheduled saves did not keep one: $(ls "$home/saves")"
    grep -qx 'result=done' "$home/state/Kalpenor/schedule/last-run" || fail "no record of the scheduled save"
    run_cli "$tmp/usr/bin/kalpenor-cli" schedule off >/dev/null || fail "schedule off failed"
    [ -z "$(ls -A "$home/config/systemd/user")" ] || fail "schedule off left $(ls -A "$home/config/systemd/user")"
fi
if [ -x "$tmp/usr/bin/kalpenor-reg" ]; then
    "$tmp/usr/bin/kalpenor-reg" /? >/dev/null || fail "kalpenor-reg /? failed"
fi

# Every dependency is one Debian can install (where the package lists are there to ask).
if [ -n "$(apt-cache policy libc6 2>/dev/null | sed -n 's/^ *Candidate: //p' | grep -v '(none)')" ]; then
    apt-get install --simulate --no-install-recommends "$deb" >"$tmp/simulate" 2>&1 \
        && grep -q '^Inst kalpenor ' "$tmp/simulate" \
        || { cat "$tmp/simulate" >&2; fail "apt cannot install the package"; }
else
    echo "No apt package lists: the simulated installation is skipped."
fi

[ "$failures" -eq 0 ] || exit 1
echo "Package $(basename "$deb") checked."
