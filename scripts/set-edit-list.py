#!/usr/bin/env python3
"""Sets the edit list of one track of an MP4 file, in place.

Usage: set-edit-list.py [--keep-durations] FILE HANDLER EDIT...
HANDLER names the track by its media handler ("vide" or "soun"; the first
such track). Each EDIT is DURATION:MEDIA_TIME in seconds: DURATION of the
movie's timeline shows the media from MEDIA_TIME on; a MEDIA_TIME of -1 is
an empty edit (nothing shown for its duration), and "same" keeps the media
time of the track's first edit that shows media (0 without one): the
muxer's B-frame delay or encoder priming, as a cut of the tail keeps it;
"same+SECONDS" is that media time and SECONDS more.
Each second is rounded to the nearest unit of the movie's timescale
(durations) or the track's (media times).

The track's edit box is replaced (or added after its track header). The
track header's and movie header's durations follow the edits, as a muxer
writes them; with --keep-durations they still state what they stated
(the whole media, as an editor that rewrites only the edit list leaves
them). When the movie box lies before the media data, the chunk offsets
move by the bytes the movie box grew or shrank. The samples are left as
they are.
"""

import os
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts"}
KEEP_DURATIONS = "--keep-durations"


class Box:
    def __init__(self, kind, payload=b"", children=None):
        self.kind = kind
        self.payload = payload
        self.children = children

    def encode(self):
        body = b"".join(child.encode() for child in self.children) if self.children is not None else self.payload
        if len(body) + 8 > 0xFFFFFFFF:
            sys.exit("set-edit-list: a box outgrows a 32-bit size")
        return struct.pack(">I4s", len(body) + 8, self.kind) + body

    def child(self, kind):
        return next((box for box in self.children or [] if box.kind == kind), None)


def parse(data, start, end):
    boxes = []
    offset = start
    while offset < end:
        if end - offset < 8:
            sys.exit("set-edit-list: a box header runs past its parent")
        size, kind = struct.unpack_from(">I4s", data, offset)
        header = 8
        if size == 1:
            if end - offset < 16:
                sys.exit("set-edit-list: a box header runs past its parent")
            size = struct.unpack_from(">Q", data, offset + 8)[0]
            header = 16
        elif size == 0:
            size = end - offset
        if size < header or offset + size > end:
            sys.exit("set-edit-list: a box's size runs past its parent")
        if kind in CONTAINERS:
            boxes.append(Box(kind, children=parse(data, offset + header, offset + size)))
        else:
            boxes.append(Box(kind, payload=data[offset + header:offset + size]))
        boxes[-1].offset = offset
        boxes[-1].size = size
        offset += size
    return boxes


def version_of(payload):
    if len(payload) < 4:
        sys.exit("set-edit-list: a full box is too short")
    return payload[0]


def timescale_and_duration(box):
    """(timescale, duration offset, version) of an mvhd or mdhd payload."""
    version = version_of(box.payload)
    if version == 1:
        if len(box.payload) < 32:
            sys.exit("set-edit-list: a header box is too short")
        return struct.unpack_from(">I", box.payload, 20)[0], 24, version
    if len(box.payload) < 20:
        sys.exit("set-edit-list: a header box is too short")
    return struct.unpack_from(">I", box.payload, 12)[0], 16, version


def set_duration(box, offset, version, duration):
    payload = bytearray(box.payload)
    if version == 1:
        struct.pack_into(">Q", payload, offset, duration)
    else:
        struct.pack_into(">I", payload, offset, min(duration, 0xFFFFFFFF))
    box.payload = bytes(payload)


def tkhd_duration_offset(tkhd):
    version = version_of(tkhd.payload)
    # Version and flags, the two times and the track id, a reserved word.
    offset, width = (4 + 8 + 8 + 4 + 4, 8) if version == 1 else (4 + 4 + 4 + 4 + 4, 4)
    if len(tkhd.payload) < offset + width:
        sys.exit("set-edit-list: a track header is too short")
    return offset, version


def read_edits(trak):
    edts = trak.child(b"edts")
    elst = edts.child(b"elst") if edts else None
    if elst is None:
        return []
    version = version_of(elst.payload)
    if len(elst.payload) < 8:
        sys.exit("set-edit-list: the edit list is too short")
    count = struct.unpack_from(">I", elst.payload, 4)[0]
    entry = 20 if version == 1 else 12
    if len(elst.payload) < 8 + count * entry:
        sys.exit("set-edit-list: the edit list holds fewer entries than it counts")
    edits = []
    for index in range(count):
        at = 8 + index * entry
        duration, media_time = struct.unpack_from(">Qq" if version == 1 else ">Ii", elst.payload, at)
        edits.append((duration, media_time))
    return edits


def edit_box(edits):
    wide = any(duration > 0xFFFFFFFF or not -(2**31) <= media_time < 2**31 for duration, media_time in edits)
    payload = struct.pack(">B3xI", 1 if wide else 0, len(edits))
    for duration, media_time in edits:
        payload += struct.pack(">Qq" if wide else ">Ii", duration, media_time) + struct.pack(">hh", 1, 0)
    return Box(b"edts", children=[Box(b"elst", payload=payload)])


def handler(trak):
    mdia = trak.child(b"mdia")
    hdlr = mdia.child(b"hdlr") if mdia else None
    return hdlr.payload[8:12] if hdlr and len(hdlr.payload) >= 12 else None


def move_chunk_offsets(box, delta):
    for child in box.children or []:
        move_chunk_offsets(child, delta)
    if box.kind not in (b"stco", b"co64"):
        return
    if len(box.payload) < 8:
        sys.exit("set-edit-list: a chunk offset table is too short")
    count = struct.unpack_from(">I", box.payload, 4)[0]
    width = 8 if box.kind == b"co64" else 4
    if len(box.payload) < 8 + count * width:
        sys.exit("set-edit-list: a chunk offset table holds fewer entries than it counts")
    payload = bytearray(box.payload)
    for index in range(count):
        at = 8 + index * width
        value = struct.unpack_from(">Q" if width == 8 else ">I", payload, at)[0] + delta
        if not 0 <= value < 2 ** (8 * width):
            sys.exit("set-edit-list: a chunk offset moves out of range")
        struct.pack_into(">Q" if width == 8 else ">I", payload, at, value)
    box.payload = bytes(payload)


def set_header_durations(mvhd, tkhd, traks, edits):
    """The edited track's header states its edits' length, the movie
    header its longest track's."""
    track_duration_at, track_version = tkhd_duration_offset(tkhd)
    set_duration(tkhd, track_duration_at, track_version, sum(duration for duration, _ in edits))
    longest = 0
    for track in traks:
        header = track.child(b"tkhd")
        if header is None:
            sys.exit("set-edit-list: a track has no track header")
        at, version = tkhd_duration_offset(header)
        longest = max(longest, struct.unpack_from(">Q" if version == 1 else ">I", header.payload, at)[0])
    movie_duration_at, movie_version = timescale_and_duration(mvhd)[1:]
    set_duration(mvhd, movie_duration_at, movie_version, longest)


def main(argv):
    keep_durations = len(argv) > 1 and argv[1] == KEEP_DURATIONS
    args = argv[2:] if keep_durations else argv[1:]
    if len(args) < 3:
        sys.exit(__doc__)
    path, kind, edit_args = args[0], args[1].encode(), args[2:]
    with open(path, "rb") as file:
        data = file.read()
    top = parse(data, 0, len(data))
    moov = next((box for box in top if box.kind == b"moov"), None)
    if moov is None:
        sys.exit("set-edit-list: no movie box")
    mvhd = moov.child(b"mvhd")
    traks = [box for box in moov.children if box.kind == b"trak"]
    trak = next((box for box in traks if handler(box) == kind), None)
    if mvhd is None or trak is None:
        sys.exit("set-edit-list: no movie header or no track of that handler")
    movie_scale = timescale_and_duration(mvhd)[0]
    mdhd = trak.child(b"mdia").child(b"mdhd")
    if mdhd is None:
        sys.exit("set-edit-list: the track has no media header")
    media_scale = timescale_and_duration(mdhd)[0]
    if movie_scale == 0 or media_scale == 0:
        sys.exit("set-edit-list: a timescale of 0")

    same = next((media_time for _, media_time in read_edits(trak) if media_time >= 0), 0)
    edits = []
    for edit_arg in edit_args:
        duration, _, media = edit_arg.partition(":")
        if media == "same":
            media_time = same
        elif media.startswith("same+"):
            media_time = same + round(float(media[len("same+"):]) * media_scale)
        elif float(media) == -1:
            media_time = -1
        else:
            media_time = round(float(media) * media_scale)
        edits.append((round(float(duration) * movie_scale), media_time))

    tkhd = trak.child(b"tkhd")
    if tkhd is None:
        sys.exit("set-edit-list: the track has no track header")
    children = [box for box in trak.children if box.kind != b"edts"]
    children.insert(children.index(tkhd) + 1, edit_box(edits))
    trak.children = children
    if not keep_durations:
        set_header_durations(mvhd, tkhd, traks, edits)

    delta = len(moov.encode()) - moov.size
    if delta and any(box.kind == b"mdat" and box.offset > moov.offset for box in top):
        move_chunk_offsets(moov, delta)

    with open(path + ".tmp", "wb") as file:
        for box in top:
            file.write(moov.encode() if box is moov else data[box.offset:box.offset + box.size])
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main(sys.argv)
