"""Image data of a GIF frame without compression, for the picture generators.

Each pixel is written as its own code, and a clear code comes often enough
that the decoder's table never grows past the first code width: simple,
larger than real LZW, and readable by every GIF decoder.
"""


def encode(px, bits, clear_every):
    """The frame's image data (minimum code size, sub-blocks, terminator) for
    pixels of `bits` bits, with a clear code before every `clear_every` pixels."""
    clear, end, width = 1 << bits, (1 << bits) + 1, bits + 1
    out, buf, nb = [], 0, 0

    def emit(code):
        nonlocal buf, nb
        buf |= code << nb
        nb += width
        while nb >= 8:
            out.append(buf & 255)
            buf >>= 8
            nb -= 8

    emit(clear)
    for i, p in enumerate(px):
        if i and i % clear_every == 0:
            emit(clear)
        emit(p)
    emit(end)
    if nb:
        out.append(buf & 255)
    data = bytes(out)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    return bytes([bits]) + blocks + b"\x00"
