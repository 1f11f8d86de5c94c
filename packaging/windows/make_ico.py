#!/usr/bin/env python3
"""Writes a Windows icon (.ico) in the usual sizes from one square PNG, with Python's standard
library only, so that the cross build needs no image tool: make_ico.py LOGO.png OUT.ico"""
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 128, 256)


def read_png(path):
    """Returns (width, height, rows of RGBA bytes) of an 8-bit RGB or RGBA, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        sys.exit(f"{path}: only 8-bit RGB or RGBA PNG files without interlacing are read")
    channels = 4 if colour == 6 else 3
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        previous = line
        if channels == 3:
            line = bytearray(b for x in range(width) for b in (*line[3 * x:3 * x + 3], 255))
        rows.append(line)
    return width, height, rows


def weights(source, target):
    """For each target pixel, the (source pixel, share) pairs that an area average takes."""
    scale = source / target
    result = []
    for t in range(target):
        start, end = t * scale, (t + 1) * scale
        shares, s = [], int(start)
        while s < end and s < source:
            overlap = min(end, s + 1) - max(start, s)
            if overlap > 0:
                shares.append((s, overlap / scale))
            s += 1
        result.append(shares)
    return result


def scale(width, height, rows, side):
    """Area-averages the image to side x side, in premultiplied alpha so that edges keep no fringe."""
    premultiplied = [[(r[4 * x] * r[4 * x + 3], r[4 * x + 1] * r[4 * x + 3], r[4 * x + 2] * r[4 * x + 3], r[4 * x + 3])
                      for x in range(width)] for r in rows]
    across, down = weights(width, side), weights(height, side)
    narrow = [[tuple(sum(row[s][c] * w for s, w in shares) for c in range(4)) for shares in across]
              for row in premultiplied]
    out = []
    for shares in down:
        line = bytearray()
        for x in range(side):
            r, g, b, a = (sum(narrow[s][x][c] * w for s, w in shares) for c in range(4))
            if a > 0:
                line += bytes((round(r / a), round(g / a), round(b / a), min(255, round(a))))
            else:
                line += b"\0\0\0\0"
        out.append(line)
    return out


def png(side, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(side, rows):
    """A 32-bit bottom-up bitmap with its AND mask, as icons below 256 pixels are usually kept."""
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(c for x in range(side) for c in (r[4 * x + 2], r[4 * x + 1], r[4 * x], r[4 * x + 3]))
                      for r in reversed(rows))
    mask_stride = (side + 31) // 32 * 4
    mask = bytearray()
    for r in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(side):
            if r[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_ico.py LOGO.png OUT.ico")
    width, height, rows = read_png(sys.argv[1])
    if width != height:
        sys.exit(f"{sys.argv[1]}: the logo is not square ({width}x{height})")
    images = []
    for side in SIZES:
        scaled = rows if side == width else scale(width, height, rows, side)
        images.append((side, png(side, scaled) if side >= 256 else dib(side, scaled)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for side, image in images:
        directory += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(image), offset + len(body))
        body += image
    with open(sys.argv[2], "wb") as f:
        f.write(directory + body)


if __name__ == "__main__":
    main()
