#!/usr/bin/env python3
"""Reshapes the boxes of an MP4 file that ffmpeg wrote, for test clips that
no muxer writes: a movie header stating another duration, a movie box kept
without the media after it, a box retyped in place, a box whose size field
says something else than its length, a chunk moved past the end of the file,
a media header whose timescale is another, tracks that stand out of the
order of their IDs, a track that holds no samples.

Usage:
  shape-mp4-boxes.py header-duration FILE SECONDS
  shape-mp4-boxes.py keep-top-level IN OUT TYPE...
  shape-mp4-boxes.py retype FILE PATH TYPE
  shape-mp4-boxes.py set-size FILE PATH SIZE
  shape-mp4-boxes.py chunk-past-end FILE PATH
  shape-mp4-boxes.py media-timescale FILE PATH TIMESCALE
  shape-mp4-boxes.py swap-tracks FILE FIRST SECOND
  shape-mp4-boxes.py empty-track FILE TRACK

PATH names a box by the types on the way to it ("moov/mvex"), the first box
of each type. FIRST, SECOND and TRACK count the movie's tracks from 1 in
the file's order. FILE is changed in place; every other byte stays where it was.
"""
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"mvex", b"udta", b"dinf"}


def boxes(data, start, end):
    """The boxes between start and end: (type, offset, size, header size)."""
    found = []
    offset = start
    while offset + 8 <= end:
        size, kind = struct.unpack(">I4s", data[offset : offset + 8])
        header = 8
        if size == 1:
            if offset + 16 > end:
                sys.exit("a 64-bit box size runs past its parent at %d" % offset)
            size = struct.unpack(">Q", data[offset + 8 : offset + 16])[0]
            header = 16
        elif size == 0:
            size = end - offset
        if size < header or offset + size > end:
            sys.exit("box '%s' at %d has size %d, which does not fit" % (kind.decode("latin-1"), offset, size))
        found.append((kind, offset, size, header))
        offset += size
    return found


def find(data, path):
    start, end = 0, len(data)
    box = None
    for name in path.split("/"):
        kind = name.encode("latin-1")
        matches = [b for b in boxes(data, start, end) if b[0] == kind]
        if not matches:
            sys.exit("no box '%s' on the path %s" % (name, path))
        box = matches[0]
        if kind not in CONTAINERS and name != path.split("/")[-1]:
            sys.exit("'%s' holds no boxes" % name)
        start, end = box[1] + box[3], box[1] + box[2]
    return box


def header_duration(path, seconds):
    data = bytearray(open(path, "rb").read())
    _, offset, size, header = find(data, "moov/mvhd")
    payload = offset + header
    version = data[payload]
    # After version and flags: creation and modification times, then the
    # timescale and the duration, 32 or 64 bits wide by the version.
    timescale_at = payload + (20 if version == 1 else 12)
    duration_at = timescale_at + 4
    duration_size = 8 if version == 1 else 4
    if duration_at + duration_size > offset + size:
        sys.exit("mvhd too short for its version")
    timescale = struct.unpack(">I", data[timescale_at : timescale_at + 4])[0]
    duration = round(float(seconds) * timescale)
    if duration >= 1 << (8 * duration_size):
        sys.exit("%s s do not fit the movie header's duration" % seconds)
    data[duration_at : duration_at + duration_size] = duration.to_bytes(duration_size, "big")
    open(path, "wb").write(data)


def keep_top_level(source, target, kinds):
    data = open(source, "rb").read()
    wanted = {kind.encode("latin-1") for kind in kinds}
    kept = b"".join(data[o : o + s] for kind, o, s, _ in boxes(data, 0, len(data)) if kind in wanted)
    open(target, "wb").write(kept)


def retype(path, box_path, kind):
    if len(kind.encode("latin-1")) != 4:
        sys.exit("a box type has four characters")
    data = bytearray(open(path, "rb").read())
    _, offset, _, _ = find(data, box_path)
    data[offset + 4 : offset + 8] = kind.encode("latin-1")
    open(path, "wb").write(data)


def set_size(path, box_path, size):
    data = bytearray(open(path, "rb").read())
    _, offset, _, header = find(data, box_path)
    if header != 8 or not 0 <= size < 1 << 32:
        sys.exit("only a 32-bit size field is set")
    data[offset : offset + 4] = struct.pack(">I", size)
    open(path, "wb").write(data)


def chunk_past_end(path, box_path):
    """The last entry of the chunk offset box ('stco') at box_path points at
    the file's end: that chunk's samples lie past it."""
    data = bytearray(open(path, "rb").read())
    kind, offset, size, header = find(data, box_path)
    if kind != b"stco":
        sys.exit("only a 'stco' box's offsets are moved")
    payload = offset + header
    if size < header + 8:
        sys.exit("stco too short for its entry count")
    count = struct.unpack(">I", data[payload + 4 : payload + 8])[0]
    if count == 0 or header + 8 + 4 * count > size:
        sys.exit("stco holds no entry, or more than it has room for")
    last = payload + 8 + 4 * (count - 1)
    data[last : last + 4] = struct.pack(">I", len(data))
    open(path, "wb").write(data)


def media_timescale(path, box_path, timescale):
    data = bytearray(open(path, "rb").read())
    kind, offset, size, header = find(data, box_path)
    if kind != b"mdhd":
        sys.exit("only a media header's ('mdhd') timescale is set")
    payload = offset + header
    # After version and flags: creation and modification times, 32 or 64
    # bits wide by the version.
    timescale_at = payload + (20 if data[payload] == 1 else 12)
    if timescale_at + 4 > offset + size or not 0 <= timescale < 1 << 32:
        sys.exit("mdhd too short for its version, or a timescale beyond 32 bits")
    data[timescale_at : timescale_at + 4] = struct.pack(">I", timescale)
    open(path, "wb").write(data)


def tracks(data):
    _, offset, size, header = find(data, "moov")
    return [b for b in boxes(data, offset + header, offset + size) if b[0] == b"trak"]


def swap_tracks(path, first, second):
    """Swaps two track boxes within the movie box, which keeps its length:
    no chunk offset moves."""
    data = bytearray(open(path, "rb").read())
    found = tracks(data)
    a, b = sorted((found[first - 1], found[second - 1]), key=lambda box: box[1])
    before, middle, after = data[a[1] : a[1] + a[2]], data[a[1] + a[2] : b[1]], data[b[1] : b[1] + b[2]]
    data[a[1] : b[1] + b[2]] = after + middle + before
    open(path, "wb").write(data)


def empty_track(path, track):
    """Sets every count of the track's sample tables to zero, their boxes'
    lengths kept: the track states no sample."""
    data = bytearray(open(path, "rb").read())
    _, offset, size, header = tracks(data)[track - 1]
    for name in ("mdia", "minf", "stbl"):
        offset, size, header = next((o, s, h) for k, o, s, h in boxes(data, offset + header, offset + size) if k == name.encode())
    for kind, table, _, table_header in boxes(data, offset + header, offset + size):
        # After version and flags; the sample size box states its default
        # size first.
        count_at = {b"stts": 4, b"ctts": 4, b"stss": 4, b"stsc": 4, b"stco": 4, b"co64": 4, b"stsz": 8}.get(kind)
        if count_at is not None:
            at = table + table_header + count_at
            data[at : at + 4] = struct.pack(">I", 0)
    open(path, "wb").write(data)


def main(args):
    if len(args) == 3 and args[0] == "header-duration":
        header_duration(args[1], args[2])
    elif len(args) >= 4 and args[0] == "keep-top-level":
        keep_top_level(args[1], args[2], args[3:])
    elif len(args) == 4 and args[0] == "retype":
        retype(args[1], args[2], args[3])
    elif len(args) == 4 and args[0] == "set-size":
        set_size(args[1], args[2], int(args[3]))
    elif len(args) == 3 and args[0] == "chunk-past-end":
        chunk_past_end(args[1], args[2])
    elif len(args) == 4 and args[0] == "media-timescale":
        media_timescale(args[1], args[2], int(args[3]))
    elif len(args) == 4 and args[0] == "swap-tracks":
        swap_tracks(args[1], int(args[2]), int(args[3]))
    elif len(args) == 3 and args[0] == "empty-track":
        empty_track(args[1], int(args[2]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
