#!/usr/bin/env python3
"""Draws the pictures Vellora ships as files: the monitor list's background (a GIF89a of
501 x 280) and the program icon: XPMs of 16 to 256 pixels for the windows and the tray (a
task switcher on a screen of twice the usual density draws it at 128 or 256), and for the
desktop PNGs of the same sizes and the same drawing as an SVG, all with a clear surround. Everything else the windows show is painted at run time.
Standard library only; the output is committed, so building never needs Python.

    tools/make_pictures.py resources/
"""
import math
import struct
import sys
import zlib
from pathlib import Path


def lzw_encode(indices, min_code_size):
    """GIF's variable-length LZW, with a clear code whenever the table is full."""
    clear = 1 << min_code_size
    end = clear + 1
    out_bits = []
    code_size = min_code_size + 1
    table = {(i,): i for i in range(clear)}
    next_code = end + 1

    def emit(code):
        out_bits.append((code, code_size))

    emit(clear)
    prefix = (indices[0],)
    for index in indices[1:]:
        candidate = prefix + (index,)
        if candidate in table:
            prefix = candidate
            continue
        emit(table[prefix])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << code_size) and code_size < 12:
                code_size += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            next_code = end + 1
            code_size = min_code_size + 1
        prefix = (index,)
    emit(table[prefix])
    emit(end)

    data = bytearray()
    acc = 0
    nbits = 0
    for code, size in out_bits:
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            data.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        data.append(acc & 0xFF)
    return bytes(data)


def gif(width, height, palette, pixels):
    header = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF0 | 6, 0, 0)
    table = b"".join(bytes(c) for c in palette) + b"\0" * (3 * (128 - len(palette)))
    image = b"," + struct.pack("<HHHHB", 0, 0, width, height, 0)
    data = lzw_encode(pixels, 7)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255]
                      for i in range(0, len(data), 255))
    return header + table + image + bytes([7]) + blocks + b"\0;"


def list_background():
    """Pale sky fading to white, with a thin contrail and soft cloud bands: quiet behind text."""
    width, height = 501, 280
    # 16 shades from white to pale blue.
    palette = [(255 - 2 * i, 255 - i, 255) for i in range(16)]
    pixels = []
    for y in range(height):
        for x in range(width):
            shade = (y / height) * 7
            shade += 2.5 * math.exp(-((y - 170 - 30 * math.sin(x / 80)) / 18) ** 2)
            trail = abs((y - 230) - (x - 250) * -0.25)
            if trail < 1.2 and 120 < x < 470:
                shade += 4
            pixels.append(max(0, min(15, int(shade))))
    return gif(width, height, palette, pixels)


PLANE_S_W = [(-2, -1.0), (-0.4375, 0.25), (0.125, 0.25), (2, -5.0), (2, -6), (-2, -6)]
"""The plane of icon_image as a polygon in (u + v, v - u), clipped by its disc."""


def icon_image(size):
    """A white paper plane on a blue disc; the corners are None (clear)."""
    rows = []
    c = (size - 1) / 2
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - c, y - c)
            if d > size / 2:
                row.append(None)
                continue
            t = y / size
            blue = (int(30 + 40 * t), int(120 + 40 * t), int(230 - 20 * t))
            u, v = (x - c) / size, (y - c) / size
            # plane: a triangle pointing up-right
            inside = v < 0.30 - 0.9 * abs(u + v) and u - v > -0.25 and v - u < 0.35
            row.append((250, 250, 255) if inside and d < size * 0.42 else blue)
        rows.append(row)
    return rows


def png(size):
    rows = icon_image(size)
    raw = b"".join(b"\0" + b"".join(bytes((0, 0, 0, 0)) if p is None else bytes(p + (255,))
                                     for p in row) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def svg():
    """icon_image as vectors on a 128-unit square."""
    points = " ".join(f"{128 * (0.5 + (s - w) / 2):.2f},{128 * (0.5 + (s + w) / 2):.2f}"
                      for s, w in PLANE_S_W)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
  <defs>
    <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#1e78e6"/>
      <stop offset="1" stop-color="#46a0d2"/>
    </linearGradient>
    <clipPath id="inner"><circle cx="64" cy="64" r="53.76"/></clipPath>
  </defs>
  <circle cx="64" cy="64" r="64" fill="url(#sky)"/>
  <polygon points="{points}" fill="#fafaff" clip-path="url(#inner)"/>
</svg>
""".encode()


def xpm(size):
    """icon_image as an XPM, the one picture format Qt reads with neither a plug-in nor a
    library: the windows and the tray read it at every start."""
    rows = icon_image(size)
    colours = sorted({p for row in rows for p in row if p is not None})
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    # One character a pixel while the colours fit, two for the larger sizes' finer gradient.
    symbols = list(letters) if len(colours) < len(letters) else [
        a + b for a in letters for b in letters]
    assert len(colours) < len(symbols)
    width = len(symbols[0])
    code = {None: " " * width}
    code.update({c: symbols[i] for i, c in enumerate(colours)})
    lines = [f"{size} {size} {len(colours) + 1} {width}", f"{code[None]} c None"]
    lines += [f"{code[c]} c #{c[0]:02x}{c[1]:02x}{c[2]:02x}" for c in colours]
    lines += ["".join(code[p] for p in row) for row in rows]
    body = ",\n".join(f'"{line}"' for line in lines)
    return f"/* XPM */\nstatic const char *const vellora_{size}[] = {{\n{body}}};\n".encode()


ICON_SIZES = (16, 32, 48, 64, 128, 256)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "resources")
    out.mkdir(parents=True, exist_ok=True)
    (out / "list_background.gif").write_bytes(list_background())
    icons = out / "icons"
    icons.mkdir(exist_ok=True)
    for size in ICON_SIZES:
        (icons / f"vellora-{size}.png").write_bytes(png(size))
        (icons / f"vellora-{size}.xpm").write_bytes(xpm(size))
    (icons / "vellora.svg").write_bytes(svg())


if __name__ == "__main__":
    main()
