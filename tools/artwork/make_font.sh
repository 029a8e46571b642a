#!/bin/sh
# Rebuilds resources/ArchivoNarrow-Bold.ttf and resources/ArchivoNarrow-OFL.txt.
#
# Archivo Narrow is an open font (SIL Open Font License 1.1). The npm package
# @fontsource/archivo-narrow ships it as web fonts, one file per weight and
# subset; we take the Latin, weight 700, normal style WOFF file and unwrap it
# into plain TrueType with fontTools (a WOFF holds the same sfnt tables, only
# zlib-compressed, so nothing is re-hinted or re-encoded). The font's own
# timestamps are kept, so running this twice gives the same bytes.
#
# Needs: npm, Debian's python3 with python3-fonttools.
# Usage: tools/artwork/make_font.sh [version]   (default: the version below)
set -eu

version="${1:-5.3.0}"
here="$(cd "$(dirname "$0")" && pwd)"
resources="$here/../../resources"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

( cd "$work" && npm pack --silent "@fontsource/archivo-narrow@$version" >/dev/null && tar xzf ./*.tgz )

/usr/bin/python3 "$here/woff_to_ttf.py" \
    "$work/package/files/archivo-narrow-latin-700-normal.woff" \
    "$resources/ArchivoNarrow-Bold.ttf"
cp "$work/package/LICENSE" "$resources/ArchivoNarrow-OFL.txt"
echo "wrote $resources/ArchivoNarrow-Bold.ttf and ArchivoNarrow-OFL.txt"
