#!/usr/bin/env bash
# Checks the package that `cmake --build BUILD --target package` made: the
# files an installed program needs, a menu entry the desktop accepts,
# AppStream metadata software centres accept, the dependencies it cannot do
# without, no maintainer scripts (nothing can touch a user's data), lintian
# with no error or warning, a manual page of the package's version, and that
# the installed command runs.
#   bash tools/checkpackage.sh [BUILD]
set -euo pipefail
build=${1:-build}
deb="$build/mvlab.deb"
fail() { echo "checkpackage: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "no package at $deb"

lib=./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/mvlab
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/mvlab $lib/ProjectMvDocument $lib/mvwebwindows.so \
         $lib/libmvcore.so $lib/libmvappshell.so $lib/libmvwidgets.so \
         $lib/libmvcategories.so $lib/libmvcategorydialogs.so \
         ./usr/share/applications/mvlab.desktop ./usr/share/man/man1/mvlab.1.gz \
         ./usr/share/metainfo/org.mvlab.documentcentre.metainfo.xml \
         ./usr/share/doc/mvlab/copyright ./usr/share/doc/mvlab/changelog.gz \
         ./usr/share/icons/hicolor/scalable/apps/mvlab.svg; do
  grep -qxF "$f" <<<"$files" || fail "$f is not in the package"
done
for size in 16 22 24 32 48 64 128 256; do
  grep -qxF "./usr/share/icons/hicolor/${size}x${size}/apps/mvlab.png" <<<"$files" \
    || fail "no ${size}x${size} icon in the package"
done

depends=$(dpkg-deb -f "$deb" Depends)
for p in firebird3.0-server-core libfbclient2 fonts-noto-cjk libqt6webenginecore6-bin libqt6svg6 \
         qt6-translations-l10n libqt6core6 libqt6widgets6 libqt6webenginewidgets6; do
  grep -qE "(^|[ ,|])$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -e "$deb" "$tmp/control"
for script in preinst postinst prerm postrm config triggers; do
  [ ! -e "$tmp/control/$script" ] || fail "the package has a $script script"
done
dpkg-deb -x "$deb" "$tmp/root"
report=$(desktop-file-validate "$tmp/root/usr/share/applications/mvlab.desktop" 2>&1) \
  || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
report=$(appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/org.mvlab.documentcentre.metainfo.xml" 2>&1) \
  || fail "appstreamcli: $report"
report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -E '^[EW]: ' || true)
[ -z "$report" ] || fail "lintian: $report"
version=$(dpkg-deb -f "$deb" Version)
zcat "$tmp/root/usr/share/man/man1/mvlab.1.gz" | grep -q "^\.TH MVLAB 1 \"\" \"mvlab $version\"" \
  || fail "the manual page is not of version $version"
for option in --database --restore --user --password-file --help --version; do
  zcat "$tmp/root/usr/share/man/man1/mvlab.1.gz" | grep -qF -- "$(sed 's/-/\\-/g' <<<"$option")" \
    || fail "the manual page leaves out $option"
done
# The link in bin reaches the program; --version needs no display.
"$tmp/root/usr/bin/mvlab" --version | grep -q "$(dpkg-deb -f "$deb" Version)" \
  || fail "the installed command does not run"
echo "checkpackage: $deb is complete"
