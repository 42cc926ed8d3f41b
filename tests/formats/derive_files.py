#!/usr/bin/python3
"""Makes the test files that ImageMagick and GIMP cannot write (Lab,
multichannel, duotone, 32-bit floats, ZIP with prediction, documents without
layers, a ZIP-compressed merged image) from ImageMagick's, with psd-tools'
record reader and writer: each plane is decoded, changed as the kind of file
needs, and encoded again with the compression asked for.

Usage: /usr/bin/python3 tests/formats/derive_files.py IN_DIR OUT_DIR
(make_files.sh runs it on ImageMagick's files.)
"""
import io
import logging
import os
import sys

import numpy as np
from PIL import Image, ImageCms
from psd_tools.compression import compress, decode_rle, decompress, encode_rle
from psd_tools.constants import ChannelID, ColorMode, Compression
from psd_tools.psd import PSD
from psd_tools.psd.layer_and_mask import LayerAndMaskInformation

RAW, RLE, ZIP, PREDICTED = (Compression.RAW, Compression.RLE, Compression.ZIP,
                            Compression.ZIP_WITH_PREDICTION)


# psd-tools takes a bitmap row as width / 8 bytes, rounded down; the format
# pads rows to whole bytes. Its run-length code is given the padded row as a
# width of whole bytes at depth 8.
def decode(data, compression, width, height, depth, version):
    if depth == 1 and compression == RLE:
        return decode_rle(data, (width + 7) // 8, height, 8, version)
    return decompress(data, compression, width, height, depth, version)


def encode(raw, compression, width, height, depth, version):
    if depth == 1 and compression == RLE:
        return encode_rle(raw, (width + 7) // 8, height, 8, version)
    return compress(raw, compression, width, height, depth, version)


def to_float(raw, depth):
    if depth == 8:
        return np.frombuffer(raw, np.uint8).astype(np.float64) / 255
    if depth == 16:
        return np.frombuffer(raw, ">u2").astype(np.float64) / 65535
    return np.frombuffer(raw, ">f4").astype(np.float64)


def from_float(values, depth):
    if depth == 8:
        return np.round(np.clip(values, 0, 1) * 255).astype(np.uint8).tobytes()
    if depth == 16:
        return np.round(np.clip(values, 0, 1) * 65535).astype(">u2").tobytes()
    return values.astype(">f4").tobytes()


def srgb_to_linear(v):
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def plane_size(record, channel_id):
    mask = record.mask_data
    if channel_id == ChannelID.USER_LAYER_MASK and mask is not None:
        return mask.right - mask.left, mask.bottom - mask.top
    if channel_id == ChannelID.REAL_USER_LAYER_MASK and mask is not None:
        return mask.real_right - mask.real_left, mask.real_bottom - mask.real_top
    return record.width, record.height


class Planes:
    """One layer's or the merged image's planes: channel ids (the merged
    image's are 0, 1, ...), which of them are colour, size, raw bytes."""

    def __init__(self, ids, colour, width, height, raws):
        self.ids, self.width, self.height, self.raws = list(ids), width, height, list(raws)
        self.colour = [k for k, c in enumerate(self.ids) if colour(c)]


COLOUR_CHANNELS = {ColorMode.GRAYSCALE: 1, ColorMode.RGB: 3, ColorMode.CMYK: 4}


def derive(src, dst, *, depth=None, version=None, mode=None, mode_data=None,
           compression=None, merged_compression=None, flat=False, change=None,
           merged_channels=None):
    """Writes src again as dst. change(planes, old_depth, new_depth) gives the
    new raw planes of a layer or of the merged image (the same depth when
    not given)."""
    with open(src, "rb") as f:
        psd = PSD.read(f)
    header = psd.header
    old_depth, old_version = header.depth, header.version
    new_depth = depth or old_depth
    new_version = version or old_version

    def convert(planes):
        if change is not None:
            return change(planes, old_depth, new_depth)
        if new_depth != old_depth:
            return [from_float(to_float(r, old_depth), new_depth) for r in planes.raws]
        return planes.raws

    info = psd._get_layer_info()
    if flat:
        psd.layer_and_mask_information = LayerAndMaskInformation()
    elif info is not None and info.layer_records is not None:
        for record, channels in zip(info.layer_records, info.channel_image_data):
            kept = [(c, d) for c, d in zip(record.channel_info, channels)
                    if min(plane_size(record, c.id)) > 0]
            if not kept:
                continue
            width, height = plane_size(record, kept[0][0].id)
            planes = Planes([c.id for c, _ in kept], lambda c: c >= 0, width, height,
                            [decode(d.data, d.compression, *plane_size(record, c.id), old_depth,
                                    old_version) for c, d in kept])
            for (c, d), raw in zip(kept, convert(planes)):
                if compression is not None:
                    d.compression = compression
                d.data = encode(raw, d.compression, *plane_size(record, c.id), new_depth,
                                new_version)

    image = psd.image_data
    merged = decode(image.data, image.compression, header.width,
                    header.height * header.channels, old_depth, old_version)
    size = len(merged) // header.channels
    colours = COLOUR_CHANNELS.get(header.color_mode, 1)
    planes = Planes(range(header.channels), lambda c: c < colours, header.width, header.height,
                    [merged[k * size:(k + 1) * size] for k in range(header.channels)])
    raws = convert(planes)
    if merged_channels is not None:
        raws = raws[:merged_channels]
        header.channels = merged_channels
    header.depth, header.version = new_depth, new_version
    if mode is not None:
        header.color_mode = mode
    if mode_data is not None:
        psd.color_mode_data.value = mode_data
    if merged_compression is not None:
        image.compression = merged_compression
    elif compression is not None:
        image.compression = compression
    # One plane of height x channels rows.
    image.data = encode(b"".join(raws), image.compression, header.width,
                        header.height * header.channels, new_depth, new_version)
    with open(dst, "wb") as f:
        psd.write(f)


def linear_floats(planes, old_depth, new_depth):
    """32-bit documents hold linear light: colour planes through the sRGB
    curve, transparency as it is."""
    out = []
    for k, raw in enumerate(planes.raws):
        v = to_float(raw, old_depth)
        out.append(from_float(srgb_to_linear(v) if k in planes.colour else v, new_depth))
    return out


SRGB_TO_LAB = ImageCms.buildTransform(ImageCms.createProfile("sRGB"),
                                      ImageCms.createProfile("LAB"), "RGB", "LAB")


def lab(planes, old_depth, new_depth):
    """The colour planes through Little CMS's sRGB to Lab (D50); 8-bit Lab
    stores a* and b* + 128, 16-bit L x 257 and a*, b* x 256."""
    colour = planes.colour[:3]
    rgb = np.stack([np.frombuffer(planes.raws[k], np.uint8) for k in colour], axis=1)
    image = Image.frombytes("RGB", (planes.width, planes.height), rgb.tobytes())
    values = np.asarray(ImageCms.applyTransform(image, SRGB_TO_LAB)).reshape(-1, 3)
    l = values[:, 0].astype(np.int64)
    ab = [((values[:, k].astype(np.int64) + 128) & 0xFF) for k in (1, 2)]  # PIL: two's complement
    out = list(planes.raws)
    for k, v in zip(colour, [l] + ab):
        if new_depth == 8:
            out[k] = v.astype(np.uint8).tobytes()
        else:
            out[k] = (v * (257 if k == colour[0] else 256)).astype(">u2").tobytes()
    for k in range(len(planes.raws)):
        if k not in colour and new_depth != old_depth:
            out[k] = from_float(to_float(planes.raws[k], old_depth), new_depth)
    return out


# Photoshop's duotone specification is not published; readers keep it as it
# is. This file holds a stand-in of the same kind: bytes to carry through.
DUOTONE_DATA = b"\x00\x01" + b"duotone specification stand-in, kept as it is".ljust(62, b".")

FILES = [
    # name, source, settings
    ("rgb-8-zippred.psd", "rgb-8-zip.psd", dict(compression=PREDICTED)),
    ("rgb-16-zippred.psd", "rgb-16-zip.psd", dict(compression=PREDICTED)),
    ("rgb-16-zippred.psb", "rgb-16-zip.psd", dict(compression=PREDICTED, version=2)),
    ("gray-16-zippred.psd", "gray-16-zip.psd", dict(compression=PREDICTED)),
    ("cmyk-16-zippred.psd", "cmyk-16-rle.psd", dict(compression=PREDICTED)),
    ("rgb-32-raw.psd", "rgb-16-raw.psd", dict(depth=32, change=linear_floats)),
    ("rgb-32-rle.psd", "rgb-16-raw.psd", dict(depth=32, change=linear_floats, compression=RLE)),
    ("rgb-32-zip.psd", "rgb-16-raw.psd", dict(depth=32, change=linear_floats, compression=ZIP)),
    ("rgb-32-zippred.psd", "rgb-16-raw.psd",
     dict(depth=32, change=linear_floats, compression=PREDICTED)),
    ("rgb-32-zippred.psb", "rgb-16-raw.psd",
     dict(depth=32, change=linear_floats, compression=PREDICTED, version=2)),
    ("gray-32-zippred.psd", "gray-16-zip.psd",
     dict(depth=32, change=linear_floats, compression=PREDICTED)),
    ("lab-8-rle.psd", "rgb-8-rle.psd", dict(mode=ColorMode.LAB, change=lab)),
    ("lab-16-zip.psd", "rgb-8-rle.psd",
     dict(mode=ColorMode.LAB, depth=16, change=lab, compression=ZIP)),
    ("lab-8-zippred.psb", "rgb-8-rle.psd",
     dict(mode=ColorMode.LAB, change=lab, compression=PREDICTED, version=2)),
    ("duotone-8-rle.psd", "gray-8-rle.psd", dict(mode=ColorMode.DUOTONE, mode_data=DUOTONE_DATA)),
    ("multichannel-8-rle-flat.psd", "cmyk-8-rle.psd",
     dict(mode=ColorMode.MULTICHANNEL, flat=True, merged_channels=3)),
    # Documents without layers: the merged image is all there is.
    ("rgb-8-rle-flat.psd", "rgb-8-rle.psd", dict(flat=True)),
    ("rgb-8-zip-flat.psd", "rgb-8-rle.psd", dict(flat=True, merged_compression=ZIP)),
    ("rgb-16-zippred-flat.psd", "rgb-16-raw.psd", dict(flat=True, merged_compression=PREDICTED)),
    ("rgb-32-zippred-flat.psb", "rgb-16-raw.psd",
     dict(flat=True, depth=32, change=linear_floats, merged_compression=PREDICTED, version=2)),
    ("cmyk-8-zippred-flat.psd", "cmyk-8-rle.psd", dict(flat=True, merged_compression=PREDICTED)),
    ("bitmap-1-rle-flat.psd", "bitmap-1-rle.psd", dict(flat=True)),
    ("bitmap-1-raw-flat.psb", "bitmap-1-rle.psd", dict(flat=True, merged_compression=RAW,
                                                       version=2)),
]


def main():
    logging.disable(logging.WARNING)
    source, out = sys.argv[1], sys.argv[2]
    for name, src, settings in FILES:
        derive(os.path.join(source, src), os.path.join(out, name), **settings)


if __name__ == "__main__":
    main()
