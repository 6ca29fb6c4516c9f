#!/usr/bin/env python3
# Builds the binary golden files of this folder straight from the documented layouts,
# independently of the code under test. Run from this folder; the outputs are committed.
import struct

def i32(v): return struct.pack('<i', v)

def cursor_text(s):
    b = s.encode('utf-8') + b'\0'
    return i32(len(b)) + b

def cursor_device(friendly, tuner, device, display, stored_type, namesake, spare,
                  in_use, digital, prio, index):
    return (cursor_text(friendly) + cursor_text(tuner) + cursor_text(device) + cursor_text(display)
            + i32(stored_type) + i32(namesake) + i32(spare)
            + bytes([in_use, digital, 0, 0]) + i32(prio) + i32(index))

# CapCurs.dat: an analogue card, an analogue card with a transport-stream output (kind 3
# stored as 103), a DVB-T tuner, and a device whose name is 300 characters long.
long_name = 'L' * 300
capcurs = i32(4)
capcurs += cursor_device('Hauppauge WinTV PVR PCI', '', 'Hauppauge WinTV PVR PCI', 'Living room',
                         0, 0, -1, 1, 0, 0, 0)
capcurs += cursor_device('Hybrid', '', 'Hybrid', '', 103, 0, -1, 1, 0, 1, 1)
capcurs += cursor_device('', 'Stick', 'Stick_DVBT', 'K\u00fcche', 4, 0, -1, 0, 1, -1, 2)
capcurs += cursor_device(long_name, '', long_name, '', 0, 0, 7, 1, 0, 2, 3)
open('CapCurs.dat', 'wb').write(capcurs)

def archive_text(s):
    b = s.encode('utf-8')
    n = len(b)
    if n < 0xFF: return bytes([n]) + b
    if n < 0xFFFE: return b'\xff' + struct.pack('<H', n) + b
    return b'\xff\xff\xff' + struct.pack('<I', n) + b

def defs_entry(name, display, in_use, prio):
    return archive_text(name) + archive_text(display) + bytes([in_use]) + i32(prio)

# CapDefs.dat: the 29-byte single entry, and a file with a client entry and a long name.
open('CapDefs_one.dat', 'wb').write(i32(1) + defs_entry('Tuner A', 'Living room', 1, 0))
open('CapDefs.dat', 'wb').write(i32(3)
    + defs_entry('Hauppauge WinTV PVR PCI', 'Den', 0, 3)
    + defs_entry('client 2', 'Upstairs', 0, 5)
    + defs_entry('Stick_DVBT', 'D' * 300, 1, 1))

# The wide form of the archive string (marker 0xFF 0xFFFE, length in units, UTF-16).
def wide_text(s):
    u = s.encode('utf-16-le')
    return b'\xff\xfe\xff' + bytes([len(u) // 2]) + u
open('CapDefs_wide.dat', 'wb').write(i32(1) + wide_text('Stick_DVBT') + wide_text('T\u00e9l\u00e9') + bytes([1]) + i32(0))

# XML files written by hand: CR LF lines, the ISO-8859-1 declaration.
DECL = '<?xml version="1.0" encoding="ISO-8859-1"?>'
def crlf(lines): return ('\r\n'.join(lines) + '\r\n').encode('ascii')

# Analogue tuned channels: channel 2 at 55.25 MHz, channel 5 set by hand, a frequency entry.
open('Tuned_analog.xml', 'wb').write(crlf([
    DECL, '<Channels>',
    '\t<Channel id="2" number="2" freq="55250000" custom="0" />',
    '\t<Channel id="5" number="5" freq="77250000" custom="1" />',
    '\t<Channel id="55250000" number="55250000" freq="3000000000" custom="0" />',
    '</Channels>']))

# Digital tuned channels: an ATSC service, a DVB service, a service with only a number.
open('Tuned_digital.xml', 'wb').write(crlf([
    DECL, '<Channels>',
    '\t<Channel id="30-1" number="30" name="KABC &amp; Co" major="7" freq="1" minor="1" type="3" />',
    '\t<Channel id="1-1" number="1" name="Das Erste" freq="506000" band="8" netid="8468" '
    'shortname="ARD" providername="ARD &quot;1&quot;" serviceid="28106" transid="1019" pmtid="100" '
    'videopid="101" audiopid="102" type="1" />',
    '\t<Channel number="12" />',
    '</Channels>']))

# Line-ups: two line-ups, one without channels, texts that need escaping.
open('lineups.xml', 'wb').write(crlf([
    DECL, '<lineups>',
    '\t<lineup name="Default">',
    '\t\t<channel id="Channel5" digitalid="" name="Caf&#233; &quot;TV&quot; &amp; more" number="5" '
    'entry="5" inputtype="0" inputnum="1" videocapindex="-1" infoid="I10.1" profile="Default" '
    'dnumber="0" subchannel="-1" />',
    '\t\t<channel id="Channel30-1" digitalid="30-1" name="KABC  news" number="30" entry="30" '
    'inputtype="-1" inputnum="-1" videocapindex="0" infoid="&lt;x&gt;" profile="Cable &amp; Sat" '
    'dnumber="7" subchannel="1" />',
    '\t</lineup>',
    '\t<lineup name="">',
    '\t</lineup>',
    '</lineups>']))
