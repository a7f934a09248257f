#!/usr/bin/env python3
"""Draws the flag pictures of the shipped languages as 24-bit BMP files.

English.bmp: white with a red cross; Italiano.bmp: green, white and red
vertical bands; Deutsch, Français, Español and Polski their national
colours in bands; DefaultFlag.bmp: a plain grey flag for languages without a
picture of their own. Each is 48 x 32 pixels with a thin dark grey border so
that it stands out on the light window background; its corner pixels are the
transparent colour.
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TARGET = os.path.join(ROOT, "shipped", "LANGUAGE")
WIDTH, HEIGHT = 48, 32
BORDER = (96, 96, 96)
KEY = (255, 0, 255)


def write_bmp(path, pixel):
    """pixel(x, y) -> (r, g, b), with y = 0 at the top."""
    row_size = (WIDTH * 3 + 3) // 4 * 4
    image = bytearray()
    for y in range(HEIGHT - 1, -1, -1):  # BMP rows run bottom-up
        row = bytearray()
        for x in range(WIDTH):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        image += row
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(image), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + image)


def bordered(fill):
    def pixel(x, y):
        # The language page draws a flag transparently: the colour of its
        # bottom-left pixel is left out everywhere. Only the four corner pixels
        # carry it, so the border stays and the corners look rounded.
        if x in (0, WIDTH - 1) and y in (0, HEIGHT - 1):
            return KEY
        if x in (0, WIDTH - 1) or y in (0, HEIGHT - 1):
            return BORDER
        return fill(x, y)
    return pixel


def english(x, y):
    cx, cy = WIDTH // 2, HEIGHT // 2
    if abs(x - cx + 0.5) < 4 or abs(y - cy + 0.5) < 4:
        return (200, 16, 46)
    return (255, 255, 255)


def italiano(x, y):
    if x < WIDTH // 3:
        return (0, 146, 70)
    if x < 2 * WIDTH // 3:
        return (255, 255, 255)
    return (206, 43, 55)


def horizontal(*bands):
    """Equal horizontal bands, top first; a band given twice is twice as high."""
    def pixel(x, y):
        return bands[min(len(bands) - 1, y * len(bands) // HEIGHT)]
    return pixel


def vertical(*bands):
    def pixel(x, y):
        return bands[min(len(bands) - 1, x * len(bands) // WIDTH)]
    return pixel


deutsch = horizontal((0, 0, 0), (221, 0, 0), (255, 206, 0))
francais = vertical((0, 35, 149), (255, 255, 255), (237, 41, 57))
espanol = horizontal((170, 21, 27), (241, 191, 0), (241, 191, 0), (170, 21, 27))
polski = horizontal((255, 255, 255), (220, 20, 60))


def default(x, y):
    return (176, 176, 176)


def main():
    os.makedirs(TARGET, exist_ok=True)
    write_bmp(os.path.join(TARGET, "English.bmp"), bordered(english))
    write_bmp(os.path.join(TARGET, "Italiano.bmp"), bordered(italiano))
    write_bmp(os.path.join(TARGET, "Deutsch.bmp"), bordered(deutsch))
    write_bmp(os.path.join(TARGET, "Français.bmp"), bordered(francais))
    write_bmp(os.path.join(TARGET, "Español.bmp"), bordered(espanol))
    write_bmp(os.path.join(TARGET, "Polski.bmp"), bordered(polski))
    write_bmp(os.path.join(TARGET, "DefaultFlag.bmp"), bordered(default))


if __name__ == "__main__":
    main()
