#!/bin/bash
# Authors the suite's test DVD (PAL DVD-Video) into OUT/VIDEO_TS and OUT.iso, once per test
# run (the CTest fixture "dvd_test_disc"). Takes about two seconds.
#
# The disc:
#   first play: jumps to the video manager's menu 1, a still (pause inf) with two buttons
#     b1 (96,196)-(304,264): jump title 1   b2 (96,316)-(304,384): jump title 2
#     (up/down move between them; b1 is highlighted first). The menu is there in two
#     languages: "en" as above, "de" with the buttons' jumps swapped (b1 title 2, b2 title 1).
#   title 1 (title set 1): 6 s, 720x576 25 fps 4:3, chapters at 0, 2 and 4 s;
#     audio 0: AC-3 mono 440 Hz, "en";  audio 1: MPEG-1 Layer II 880 Hz, "de";
#     sub-picture 0 ("en"): a white box (200,440)-(520,480) from 0.5 s to 5.5 s.
#   title 2 (title set 2): 4 s, chapters at 0 and 2 s; audio 0: DTS 660 Hz, "en" (only track).
# Usage: author_test_disc.sh OUT   (OUT is replaced as a whole once it is complete)
set -euo pipefail
out=${1:?usage: author_test_disc.sh OUT}
work=$(mktemp -d "${out}.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

F="ffmpeg -v error -y -nostdin"
V="-c:v mpeg2video -b:v 2M -g 12 -aspect 4:3 -pix_fmt yuv420p"

# Sub-picture and menu highlight pictures (few colours on transparency). drawbox keeps the
# alpha of what it draws over (here none), so every drawn pixel is then made opaque: else
# spumux sees one colour and writes a sub-picture with nothing to show.
OPAQUE="geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(r(X,Y)+g(X,Y)+b(X,Y),255,0)'"
$F -f lavfi -i "color=c=black@0.0:s=720x576,format=rgba,drawbox=x=200:y=440:w=320:h=40:color=white@1.0:t=fill,$OPAQUE" -frames:v 1 sub.png
$F -f lavfi -i "color=c=black@0.0:s=720x576,format=rgba,drawbox=x=100:y=200:w=200:h=60:color=yellow@1.0:t=4,drawbox=x=100:y=320:w=200:h=60:color=yellow@1.0:t=4,$OPAQUE" -frames:v 1 hl.png
$F -f lavfi -i "color=c=black@0.0:s=720x576,format=rgba,drawbox=x=100:y=200:w=200:h=60:color=red@1.0:t=4,drawbox=x=100:y=320:w=200:h=60:color=red@1.0:t=4,$OPAQUE" -frames:v 1 sel.png

# Menu: one second of a still background with two button boxes.
$F -f lavfi -i "color=c=0x203060:s=720x576:rate=25:duration=1,drawbox=x=100:y=200:w=200:h=60:color=white:t=fill,drawbox=x=100:y=320:w=200:h=60:color=white:t=fill" \
  $V -f dvd menuraw.mpg
cat > menu.xml <<'X'
<subpictures format="PAL"><stream><spu start="00:00:00.00" force="yes" highlight="hl.png" select="sel.png">
<button name="b1" x0="96" y0="196" x1="304" y1="264" down="b2" up="b2"/>
<button name="b2" x0="96" y0="316" x1="304" y1="384" down="b1" up="b1"/>
</spu></stream></subpictures>
X
spumux menu.xml < menuraw.mpg > menu.mpg 2> spumux-menu.log

# Title 1: AC-3 440 Hz and MPEG audio 880 Hz. The muxer numbers each audio kind from 0, so
# the MPEG track is moved to stream 0xC1 to be the disc's second audio stream.
$F -f lavfi -i "testsrc=size=720x576:rate=25:duration=6" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=6" -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=6" \
  -map 0:v -map 1:a -map 2:a $V -bf 2 -c:a:0 ac3 -b:a:0 192k -c:a:1 mp2 -b:a:1 192k -f dvd t1raw.mpg
python3 - t1raw.mpg t1id.mpg <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
i = 0
while i + 4 <= len(data):
    if data[i:i + 3] != b'\x00\x00\x01':
        raise SystemExit(f'no start code at {i}')
    sid = data[i + 3]
    if sid == 0xBA:                      # pack header
        i += 14 + (data[i + 13] & 7)
    elif sid == 0xB9:                    # end code
        i += 4
    else:
        length = int.from_bytes(data[i + 4:i + 6], 'big')
        if sid == 0xBB:                  # system header: stream table from byte 12
            for j in range(i + 12, i + 6 + length, 3):
                if data[j] == 0xC0:
                    data[j] = 0xC1
        elif sid == 0xC0:
            data[i + 3] = 0xC1
        i += 6 + length
open(sys.argv[2], 'wb').write(data)
PY
cat > sub.xml <<'X'
<subpictures format="PAL"><stream><spu start="00:00:00.50" end="00:00:05.50" image="sub.png" force="no"/></stream></subpictures>
X
spumux -s 0 sub.xml < t1id.mpg > t1.mpg 2> spumux-sub.log

# Title 2: DTS only.
$F -f lavfi -i "testsrc2=size=720x576:rate=25:duration=4" -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=4" \
  $V -bf 2 -ac 2 -c:a dca -strict -2 -b:a 768k -f dvd t2.mpg

cat > dvd.xml <<'X'
<dvdauthor dest="disc" jumppad="0">
 <vmgm>
  <fpc>jump vmgm menu 1;</fpc>
  <menus lang="en"><video format="pal" aspect="4:3"/>
   <pgc entry="title"><vob file="menu.mpg" pause="inf"/>
    <button name="b1">jump title 1;</button><button name="b2">jump title 2;</button>
   </pgc>
  </menus>
  <menus lang="de"><video format="pal" aspect="4:3"/>
   <pgc entry="title"><vob file="menu.mpg" pause="inf"/>
    <button name="b1">jump title 2;</button><button name="b2">jump title 1;</button>
   </pgc>
  </menus>
 </vmgm>
 <titleset><titles><video format="pal" aspect="4:3"/><audio lang="en"/><audio lang="de"/><subpicture lang="en"/>
  <pgc><vob file="t1.mpg" chapters="0,2,4"/></pgc></titles></titleset>
 <titleset><titles><video format="pal" aspect="4:3"/><audio format="dts" lang="en"/>
  <pgc><vob file="t2.mpg" chapters="0,2"/></pgc></titles></titleset>
</dvdauthor>
X
VIDEO_FORMAT=PAL dvdauthor -x dvd.xml > dvdauthor.log 2>&1 || { cat dvdauthor.log >&2; exit 1; }
# A UDF image (the DVD readers read UDF only).
genisoimage -quiet -dvd-video -udf -V NDX_TEST_DISC -o disc.iso disc

rm -rf "$out" "$out.iso"
mv disc.iso "$out.iso"
mv disc "$out"
echo "authored $out (VIDEO_TS) and $out.iso"
