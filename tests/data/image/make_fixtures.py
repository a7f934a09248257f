#!/usr/bin/env python3
"""Writes the golden device images used by the image tests.

The bytes come straight from the image layout (field offsets, widths and
little-endian encoding), not from the program, so that the tests compare the
program against an independent statement of the format. Run from anywhere:
    python3 tests/data/image/make_fixtures.py
"""

import os

IMAGE_SIZE = 2048
CHECKSUM_OFFSET = 2044

# Named fields: offset and width in bytes.
ETHERNETIP_IP = 40
ETHERNETIP_SM = 44
ETHERNETIP_GAT = 48
MODBUS_PORT = 54
MODBUS_PORT_COPY = 56
ETHERNETIP_NB_INPUT = 116
ETHERNETIP_NB_OUTPUT = 120
MODBUS_IP = 304
MODBUS_SM = 308
MODBUS_GAT = 312

# Unnamed fields with a non-zero default: offset -> (width, default).
NON_ZERO_DEFAULTS = {
    16: (2, 8),
    20: (4, 1),
    52: (2, 10000),
    54: (2, 44818),
    56: (2, 44818),
    64: (2, 8),
    68: (4, 1),
    96: (1, 128),
    132: (4, 1),
}
# Cleared by the image build before it reads ParGen.xml.
CLEARED_BY_BUILD = {58: 2, 96: 1, 97: 1, 99: 1, 132: 4}


def put(image, offset, width, value):
    value &= (1 << (8 * width)) - 1
    for i in range(width):
        image[offset + i] = (value >> (8 * i)) & 0xFF


def put_address(image, offset, dotted):
    for i, number in enumerate(dotted.split(".")):
        image[offset + i] = int(number)


def defaults():
    image = bytearray(IMAGE_SIZE)
    for offset, (width, value) in NON_ZERO_DEFAULTS.items():
        put(image, offset, width, value)
    return image


def build_without_pargen():
    image = defaults()
    for offset, width in CLEARED_BY_BUILD.items():
        put(image, offset, width, 0)
    return image


def build_from(eip_ip, eip_sm, eip_gat, nb_in, nb_out, mb_ip, mb_sm, mb_gat, mb_port):
    image = build_without_pargen()
    put_address(image, ETHERNETIP_IP, eip_ip)
    put_address(image, ETHERNETIP_SM, eip_sm)
    put_address(image, ETHERNETIP_GAT, eip_gat)
    put(image, ETHERNETIP_NB_INPUT, 4, nb_in)
    put(image, ETHERNETIP_NB_OUTPUT, 4, nb_out)
    put_address(image, MODBUS_IP, mb_ip)
    put_address(image, MODBUS_SM, mb_sm)
    put_address(image, MODBUS_GAT, mb_gat)
    put(image, MODBUS_PORT, 2, mb_port)
    put(image, MODBUS_PORT_COPY, 2, mb_port)
    return image


def seal(image):
    put(image, CHECKSUM_OFFSET, 4, sum(image[:CHECKSUM_OFFSET]))
    return image


def write_hex(path, image, title):
    lines = ["# " + title, "# decimal offset: 16 bytes in hex; lines starting with # are comments"]
    for offset in range(0, IMAGE_SIZE, 16):
        lines.append("%04d: %s" % (offset, " ".join("%02X" % b for b in image[offset:offset + 16])))
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    fixtures = {
        "defaults_only.hex": (defaults(), "record defaults, nothing overlaid", 588),
        "no_pargen.hex": (build_without_pargen(), "project without ParGen.xml", 459),
        "empty_root.hex": (
            build_from("192.168.0.5", "255.255.255.0", "255.255.255.255", 496, 496,
                       "192.168.0.5", "255.255.255.0", "255.255.255.255", 502),
            "ParGen.xml whose root has no children: every fallback, gateways off", 5349),
        "mixed_example.hex": (
            build_from("192.168.0.5", "255.255.255.0", "255.255.255.255", 496, 496,
                       "192.168.1.10", "255.255.255.0", "192.168.1.1", 502),
            "EtherNet/IP gateway off, Modbus TCP slave 192.168.1.10 with gateway 192.168.1.1", 4697),
    }
    for name, (image, title, expected_sum) in fixtures.items():
        seal(image)
        stored = int.from_bytes(image[CHECKSUM_OFFSET:], "little")
        assert stored == expected_sum, (name, stored, expected_sum)
        write_hex(os.path.join(here, name), image, "%s; checksum %d" % (title, stored))


if __name__ == "__main__":
    main()
