#!/usr/bin/python3
"""Writes what the reader must report for each PSD file, as seen by an
independent reader (psd-tools): the open status, the document size, each
layer's information and a CRC-32 of the BGRA pixels that each layer and the
composite decode to. Files are keyed by their content (size and CRC-32), so
that the expectations hold wherever the files lie and whatever their names.

Usage: /usr/bin/python3 tests/corpus/make_expected.py CORPUS_DIR > tests/corpus/corpus_expected.tsv
       /usr/bin/python3 tests/corpus/make_expected.py FILE...   (the corpus test, for files
                                                                  the table does not know)
"""
import os
import sys
import zlib

from psd_tools.psd import PSD

LIMIT = 30001


def open_status(psd):
    h = psd.header
    if h.version != 1 or h.channels >= 24:
        return 305
    if h.width > LIMIT or h.height > LIMIT:
        return 306
    if h.depth != 8:
        return 308
    if int(h.color_mode) != 3:
        return 307
    info = psd.layer_and_mask_information.layer_info
    if info is not None and info.channel_image_data is not None:
        for channels in info.channel_image_data:
            for c in channels:
                if int(c.compression) > 1:
                    return 1
    return 0


def layer_name(record):
    name = bytearray(68)
    pascal = bytes(record.name.encode('macroman'))[:67] if isinstance(record.name, str) else record.name[:67]
    name[:len(pascal)] = pascal
    for key, block in record.tagged_blocks.items() if record.tagged_blocks else []:
        if getattr(key, 'value', key) in (b'luni', 'luni'):
            text = block.data if isinstance(block.data, str) else getattr(block.data, 'value', str(block.data))
            units = text.encode('utf-16-be')
            count = min(len(units) // 2, 67)
            for i in range(count):
                unit = (units[2 * i] << 8) | units[2 * i + 1]
                if unit >= 256:
                    break
                name[i] = unit
                if unit == 0:
                    break
    end = name.index(0)
    return bytes(name[:end])


def pixels_crc(width, height, planes, alpha_known=True):
    """planes: list of (byte offset in the pixel, samples) in placing order."""
    buf = bytearray(b'\xff' * (4 * width * height))
    for offset, samples in planes:
        buf[offset::4] = samples
    if not alpha_known:
        buf[3::4] = bytes(width * height)
    return zlib.crc32(bytes(buf))


def plane_offset(channel_id):
    return {0: 2, 1: 1, 2: 0, -1: 3}.get(channel_id)


def content_key(path):
    with open(path, 'rb') as f:
        data = f.read()
    return f'{len(data)}-{zlib.crc32(data):08x}'


def files(arguments):
    if len(arguments) == 1 and os.path.isdir(arguments[0]):
        corpus = arguments[0]
        return [os.path.join(corpus, n) for n in sorted(os.listdir(corpus))
                if n.lower().endswith(('.psd', '.psb'))]
    return arguments


def main(arguments):
    print('# key (size-crc32 of the file)\tstatus\twidth\theight\tlayers\tcomposite_crc\tname')
    print('# \tlayer\tindex\tleft\ttop\tright\tbottom\tvisible\tblend\topacity\tmask\tgroup\tname_hex\tcrc\talpha_checked')
    for path in files(arguments):
        key = content_key(path)
        name = os.path.basename(path)
        with open(path, 'rb') as f:
            try:
                psd = PSD.read(f)
            except Exception:  # psd-tools could not read it: no expectation
                print(f'{key}\t-1\t0\t0\t0\t0\t{name}')
                continue
        status = open_status(psd)
        h = psd.header
        info = psd.layer_and_mask_information.layer_info
        records = info.layer_records if info is not None and info.layer_records else []
        if status != 0:
            print(f'{key}\t{status}\t{h.width}\t{h.height}\t0\t0\t{name}')
            continue
        data = psd.image_data.get_data(h, split=True)
        planes = []
        for i, samples in enumerate(data):
            planes.append((2 - i if i < 3 else 3, samples))
        composite = pixels_crc(h.width, h.height, planes)
        print(f'{key}\t{status}\t{h.width}\t{h.height}\t{len(records)}\t{composite}\t{name}')

        groups = None
        if 1026 in psd.image_resources:
            raw = psd.image_resources[1026].data
            if isinstance(raw, (bytes, bytearray)):
                groups = [(raw[2 * i] << 8) | raw[2 * i + 1] for i in range(len(raw) // 2)]
            else:
                groups = [int(v) for v in raw]
        for index, record in enumerate(records):
            channels = info.channel_image_data[index]
            width = record.right - record.left
            height = record.bottom - record.top
            mask = record.mask_data
            mask_enabled = 1
            if mask is not None and mask.flags is not None and mask.flags.mask_disabled:
                mask_enabled = 0
            alpha_known = True
            placed = []
            for ci, channel in zip(record.channel_info, channels):
                cid = int(ci.id)
                if cid == -2 and mask_enabled:
                    alpha_known = False
                offset = plane_offset(cid)
                if offset is None or width <= 0 or height <= 0:
                    continue
                placed.append((offset, channel.get_data(width, height, 8)))
            crc = pixels_crc(max(width, 0), max(height, 0), placed, alpha_known)
            group = 0
            if groups is not None and len(groups) > index:
                v = groups[index] & 0xFFFF
                group = -1 if v == 0 else v
            visible = 0 if record.flags.visible is False else 1
            blend = record.blend_mode.value if hasattr(record.blend_mode, 'value') else record.blend_mode
            if isinstance(blend, bytes):
                blend = blend.decode('latin-1')
            print(f'\tlayer\t{index}\t{record.left}\t{record.top}\t{record.right}\t{record.bottom}\t'
                  f'{visible}\t{blend}\t{record.opacity}\t{mask_enabled}\t{group}\t'
                  f'{layer_name(record).hex()}\t{crc}\t{1 if alpha_known else 0}')


if __name__ == '__main__':
    main(sys.argv[1:])
