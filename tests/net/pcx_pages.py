"""Reads the program's screen dumps (8-bit run-length PCX with a 256-colour palette at the end)
and writes them as PNG for looking at."""
import struct
import zlib


def read_pcx(path):
    """Returns (width, height, pixels as bytes of palette indices, palette as 768 bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 128 + 769 or data[0] != 10 or data[3] != 8:
        raise ValueError("%s: not an 8-bit PCX" % path)
    x0, y0, x1, y1 = struct.unpack("<4H", data[4:12])
    width, height = x1 - x0 + 1, y1 - y0 + 1
    line = struct.unpack("<H", data[66:68])[0]
    out = bytearray()
    i, end = 128, len(data) - 769
    while len(out) < line * height and i < end:
        b = data[i]
        i += 1
        if b >= 0xC0:
            out += bytes([data[i]]) * (b & 0x3F)
            i += 1
        else:
            out.append(b)
    rows = b"".join(bytes(out[r * line:r * line + width]) for r in range(height))
    return width, height, rows, data[-768:]


def write_png(path, width, height, pixels, palette):
    raw = b"".join(b"\0" + b"".join(palette[3 * p:3 * p + 3] for p in pixels[r * width:(r + 1) * width])
                   for r in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    import sys
    for name in sys.argv[1:]:
        write_png(name[:-4] + ".png", *read_pcx(name))
