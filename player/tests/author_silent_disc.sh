#!/bin/bash
# Authors a small DVD whose two titles have no sound (one second of pictures each) into OUT,
# for the start-title choice. Usage: author_silent_disc.sh OUT (replaced once complete).
set -euo pipefail
out=${1:?usage: author_silent_disc.sh OUT}
work=$(mktemp -d "${out}.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
ffmpeg -v error -y -nostdin -f lavfi -i "testsrc=size=720x576:rate=25:duration=1" \
  -c:v mpeg2video -b:v 2M -g 12 -aspect 4:3 -pix_fmt yuv420p -f dvd t.mpg
cat > dvd.xml <<'X'
<dvdauthor dest="disc" jumppad="0">
 <vmgm><fpc>jump title 1;</fpc></vmgm>
 <titleset><titles><video format="pal" aspect="4:3"/>
  <pgc><vob file="t.mpg"/></pgc><pgc><vob file="t.mpg"/></pgc></titles></titleset>
</dvdauthor>
X
VIDEO_FORMAT=PAL dvdauthor -x dvd.xml > dvdauthor.log 2>&1 || { cat dvdauthor.log >&2; exit 1; }
rm -rf "$out"
mv disc "$out"
