#!/usr/bin/env python3
"""Rewrites the edit lists of an MP4 file in place, for test media that
ffmpeg cannot write directly (several edits, a cut tail).

Usage: set-edit-lists.py FILE HANDLER EDITS [HANDLER EDITS ...]

HANDLER names the tracks whose edit list is replaced ("vide", "soun");
EDITS is a comma-separated list of START:DURATION in seconds, START on the
track's own presentation (the media time of the edit ffmpeg wrote, its
B-frame delay or encoder priming, counts as 0), DURATION on the movie's
timeline. Only the edit lists change: the movie and track headers keep the
durations of the whole media, as an editor that rewrites nothing else
leaves them. The movie box must follow the media data, so that its growing
moves no sample.
"""

import struct
import sys


def boxes(data, start, end):
    """(type, offset, size, header size) of each box in data[start:end]."""
    found = []
    offset = start
    while offset + 8 <= end:
        size, kind = struct.unpack(">I4s", data[offset:offset + 8])
        header = 8
        if size == 1:
            (size,) = struct.unpack(">Q", data[offset + 8:offset + 16])
            header = 16
        elif size == 0:
            size = end - offset
        if size < header or offset + size > end:
            sys.exit("malformed box at %d" % offset)
        found.append((kind.decode("latin-1"), offset, size, header))
        offset += size
    return found


def child(data, parent, kind):
    _, offset, size, header = parent
    for box in boxes(data, offset + header, offset + size):
        if box[0] == kind:
            return box
    return None


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind.encode("latin-1")) + payload


def first_media_time(data, elst):
    """The media time of the first edit that is not empty; 0 without one."""
    _, offset, _, header = elst
    version = data[offset + header]
    (count,) = struct.unpack(">I", data[offset + header + 4:offset + header + 8])
    entry = offset + header + 8
    for _ in range(count):
        if version == 1:
            _, media_time = struct.unpack(">Qq", data[entry:entry + 16])
            entry += 20
        else:
            _, media_time = struct.unpack(">Ii", data[entry:entry + 8])
            entry += 12
        if media_time >= 0:
            return media_time
    return 0


def new_trak(data, trak, edits, movie_timescale):
    mdia = child(data, trak, "mdia")
    mdhd = child(data, mdia, "mdhd")
    _, mdhd_offset, _, mdhd_header = mdhd
    payload = mdhd_offset + mdhd_header
    timescale_at = payload + (20 if data[payload] == 1 else 12)
    (media_timescale,) = struct.unpack(">I", data[timescale_at:timescale_at + 4])
    edts = child(data, trak, "edts")
    elst = child(data, edts, "elst") if edts else None
    delay = first_media_time(data, elst) if elst else 0

    entries = b""
    for start, duration in edits:
        entries += struct.pack(">QqI", round(duration * movie_timescale),
                               delay + round(start * media_timescale), 0x00010000)
    new_edts = box("edts", box("elst", struct.pack(">BxxxI", 1, len(edits)) + entries))

    _, offset, size, header = trak
    out = b""
    for kind, child_offset, child_size, _ in boxes(data, offset + header, offset + size):
        if kind == "edts":
            continue
        out += data[child_offset:child_offset + child_size]
        if kind == "tkhd":
            out += new_edts
    return box("trak", out)


def handler_of(data, trak):
    hdlr = child(data, child(data, trak, "mdia"), "hdlr")
    _, offset, _, header = hdlr
    return data[offset + header + 8:offset + header + 12].decode("latin-1")


def main():
    if len(sys.argv) < 4 or len(sys.argv) % 2 != 0:
        sys.exit(__doc__)
    path = sys.argv[1]
    wanted = {}
    for handler, text in zip(sys.argv[2::2], sys.argv[3::2]):
        wanted[handler] = [tuple(float(value) for value in edit.split(":")) for edit in text.split(",")]
    with open(path, "rb") as file:
        data = file.read()

    top = boxes(data, 0, len(data))
    moov = next((b for b in top if b[0] == "moov"), None)
    if moov is None:
        sys.exit("no movie box")
    if any(b[0] == "mdat" and b[1] > moov[1] for b in top):
        sys.exit("the movie box precedes media data")
    mvhd = child(data, moov, "mvhd")
    payload = mvhd[1] + mvhd[3]
    timescale_at = payload + (20 if data[payload] == 1 else 12)
    (movie_timescale,) = struct.unpack(">I", data[timescale_at:timescale_at + 4])

    _, offset, size, header = moov
    out = b""
    replaced = set()
    for kind, child_offset, child_size, child_header in boxes(data, offset + header, offset + size):
        trak = (kind, child_offset, child_size, child_header)
        handler = handler_of(data, trak) if kind == "trak" else None
        if handler in wanted and handler not in replaced:
            out += new_trak(data, trak, wanted[handler], movie_timescale)
            replaced.add(handler)
        else:
            out += data[child_offset:child_offset + child_size]
    missing = set(wanted) - replaced
    if missing:
        sys.exit("no track with handler " + ", ".join(sorted(missing)))
    with open(path, "wb") as file:
        file.write(data[:offset] + box("moov", out) + data[offset + size:])


if __name__ == "__main__":
    main()
