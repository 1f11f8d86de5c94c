#!/usr/bin/env python3
"""The Windows images made from the logo, with Python's standard library only, so that the build
needs no image tool:
  make_ico.py LOGO.png OUT.ico              the icon in the usual sizes
  make_ico.py --sidebar LOGO.png OUT.bmp    the installer's welcome and finish picture"""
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


SIDEBAR_WIDTH, SIDEBAR_HEIGHT, SIDEBAR_LOGO = 164, 314, 112
# The window's cream, turning to a light gold below.
SIDEBAR_TOP, SIDEBAR_BOTTOM = (0xFB, 0xF6, 0xEA), (0xE6, 0xCC, 0x8A)


def sidebar(rows, side, path):
    """A 24-bit bitmap in the installer's sidebar size: the gradient with the logo near the top."""
    logo = scale(side, side, rows, SIDEBAR_LOGO)
    left, top = (SIDEBAR_WIDTH - SIDEBAR_LOGO) // 2, 48
    stride = (3 * SIDEBAR_WIDTH + 3) // 4 * 4
    pixels = bytearray()
    for y in reversed(range(SIDEBAR_HEIGHT)):
        t = y / (SIDEBAR_HEIGHT - 1)
        back = [round(a + (b - a) * t) for a, b in zip(SIDEBAR_TOP, SIDEBAR_BOTTOM)]
        line = bytearray()
        for x in range(SIDEBAR_WIDTH):
            colour = back
            if left <= x < left + SIDEBAR_LOGO and top <= y < top + SIDEBAR_LOGO:
                r = logo[y - top]
                i = 4 * (x - left)
                alpha = r[i + 3] / 255
                colour = [round(r[i + c] * alpha + back[c] * (1 - alpha)) for c in range(3)]
            line += bytes((colour[2], colour[1], colour[0]))
        pixels += line + bytes(stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, SIDEBAR_WIDTH, SIDEBAR_HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(header) + len(pixels), 0, 0, 14 + len(header)) + header + pixels)


def main():
    arguments = sys.argv[1:]
    as_sidebar = arguments[:1] == ["--sidebar"]
    if as_sidebar:
        arguments = arguments[1:]
    if len(arguments) != 2:
        sys.exit("usage: make_ico.py [--sidebar] LOGO.png OUT")
    width, height, rows = read_png(arguments[0])
    if width != height:
        sys.exit(f"{arguments[0]}: the logo is not square ({width}x{height})")
    if as_sidebar:
        sidebar(rows, width, arguments[1])
        return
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
    with open(arguments[1], "wb") as f:
        f.write(directory + body)


if __name__ == "__main__":
    main()
