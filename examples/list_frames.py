#!/usr/bin/env python3
"""Lists a frame pack's frames, each one's offset and size, as framepack-inspect --json does.

A pack is a frame count, then one record per frame, back to back: the frame's size, the record's
own offset from the start of the file, then the frame's JPEG bytes. Every number is an unsigned
32-bit little-endian integer. This reads the count and the 8-byte record headers, never a frame,
and checks the pack as framepack's reader does; unlike framepack-inspect it does not look into
the JPEG images.

usage: list_frames.py PACK
Exit status 0 for a sound pack, 1 otherwise, with one line on standard error saying why.
"""
import json
import os
import struct
import sys

COUNT = struct.Struct("<I")
RECORD_HEADER = struct.Struct("<II")  # frame size, record offset


class NotSound(Exception):
    """What is wrong with a file that is not a sound frame pack."""


def read_records(pack):
    """Returns the pack's size and the (offset, size) of each of its records, reading the open
    binary file's count and record headers; raises NotSound for a pack that is not sound."""
    file_size = pack.seek(0, os.SEEK_END)
    if file_size < COUNT.size:
        raise NotSound("the file is shorter than a frame count")
    if file_size > 0xFFFFFFFF:
        raise NotSound("the file is 4 GiB or more, too large for a pack")
    pack.seek(0)
    (count,) = COUNT.unpack(pack.read(COUNT.size))
    records = []
    position = COUNT.size
    while len(records) < count:
        if position == file_size:
            raise NotSound("the file holds fewer records than counted")
        if file_size - position < RECORD_HEADER.size:
            raise NotSound("a record header runs past the end of the file")
        pack.seek(position)
        size, offset = RECORD_HEADER.unpack(pack.read(RECORD_HEADER.size))
        if offset != position:
            raise NotSound("a record does not carry its own offset")
        if file_size - position - RECORD_HEADER.size < size:
            raise NotSound("a frame runs past the end of the file")
        records.append((position, size))
        position += RECORD_HEADER.size + size
    if position != file_size:
        raise NotSound("bytes follow the last counted record")
    return file_size, records


def main(argv):
    """Prints the listing of the pack named in argv; returns the exit status."""
    if len(argv) != 2:
        print("usage: list_frames.py PACK", file=sys.stderr)
        return 1
    try:
        with open(argv[1], "rb") as pack:
            file_size, records = read_records(pack)
    except OSError as error:
        print(f"Unable to open: {argv[1]}: {error.strerror}", file=sys.stderr)
        return 1
    except NotSound as fault:
        print(f"{argv[1]}: not a sound frame pack: {fault}", file=sys.stderr)
        return 1
    listing = {
        "frame_count": len(records),
        "pack_size": file_size,
        "frames": [{"offset": offset, "size": size} for offset, size in records],
    }
    print(json.dumps(listing))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
