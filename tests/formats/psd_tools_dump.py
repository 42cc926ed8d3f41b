#!/usr/bin/python3
"""What psd-tools decodes from PSD and PSB files, plane by plane, for tests
that compare the library with it sample for sample.

Usage: /usr/bin/python3 tests/formats/psd_tools_dump.py [--samples N] FILE_OR_DIR...

Tab-separated lines, one record a line:
  D  file  version  mode  depth  width  height  channels
  L  file  record  kind  left  top  right  bottom  name_hex
  P  file  where  channel  compression  width  height  offset  length  raw_crc  f32_crc  [samples]
  E  file  message                        (psd-tools cannot read the file)

L is a layer record (bottom first, as the file stores them, group ends
included) with psd-tools' kind: pixel, group, group-end, shape, smartobject,
type, or the adjustment or fill kind it names.
P is a plane: where is "merged" or the layer's record number; channel is the
channel id (merged planes: 0, 1, ... in stored order). offset and length
locate its data in the file, after its compression code (for the merged
image: the whole image data, which is one run-length table or one zlib
stream for all planes; -1 when not found). raw_crc is the CRC-32 of the
decoded plane as the file's samples (big-endian; bitmaps packed eight
pixels a byte), f32_crc the CRC-32 of psd-tools' numpy data for it as
little-endian float32: 8-bit samples v / 255, 16-bit v / 65535, 32-bit as
stored, bitmap bits 1.0 (black) and 0.0 (white). --samples N appends the
first N float values.

psd-tools takes a bitmap row as width / 8 bytes, rounded down, where the
format pads each row to whole bytes: its run-length decoding then fails for
widths that are not a multiple of 8. Such planes are decoded here with
psd-tools' own run-length decoder and the padded row size.
"""
import argparse
import logging
import os
import sys
import zlib

import numpy as np
from psd_tools import PSDImage
from psd_tools.api.numpy_io import _parse_array
from psd_tools.compression import decode_rle, decompress
from psd_tools.constants import ChannelID, Compression


def crc(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def decode(data, compression, width, height, depth, version):
    if depth == 1 and compression == Compression.RLE:
        # decode_rle's row size is width x depth // 8: give it the padded
        # row as a width of whole bytes at depth 8.
        return decode_rle(data, (width + 7) // 8, height, 8, version)
    return decompress(data, compression, width, height, depth, version)


def plane_line(name, where, channel, compression, width, height, offset, length, raw, depth,
               samples):
    floats = _parse_array(raw, depth).astype("<f4")
    if depth == 1:
        # Rows are padded to whole bytes: keep each row's own pixels.
        floats = floats.reshape(height, -1)[:, :width].reshape(-1)
    fields = ["P", name, str(where), str(channel), str(compression), str(width), str(height),
              str(offset), str(length), str(crc(raw)), str(crc(floats.tobytes()))]
    if samples:
        fields.append(",".join(f"{v:.9g}" for v in floats[:samples]))
    return "\t".join(fields)


def kind_of(layer):
    if layer is None:
        return "group-end"
    kind = layer.kind
    if kind in ("adjustment", "fill") or kind not in ("pixel", "group", "shape", "smartobject",
                                                      "type", "psdimage"):
        return type(layer).__name__.lower()
    return kind


def dump(path, samples, out):
    name = os.path.basename(path)
    try:
        psd = PSDImage.open(path)
    except Exception as error:  # psd-tools' own failures, whatever they are
        print("\t".join(["E", name, str(error).replace("\t", " ")]), file=out)
        return
    with open(path, "rb") as f:
        content = f.read()
    record = psd._record
    h = record.header
    depth, version = h.depth, h.version
    print("\t".join(str(v) for v in ["D", name, version, int(h.color_mode), depth, h.width,
                                     h.height, h.channels]), file=out)

    layers = {id(layer._record): layer for layer in psd.descendants()}
    info = record._get_layer_info()
    # Channel data follows the records in order: each search starts after
    # the plane before.
    position = 0
    if info is not None and info.layer_records is not None:
        for index, (layer_record, channels) in enumerate(
                zip(info.layer_records, info.channel_image_data)):
            layer = layers.get(id(layer_record))
            name_hex = layer_record.name.encode("utf-8").hex()
            print("\t".join(str(v) for v in [
                "L", name, index, kind_of(layer), layer_record.left, layer_record.top,
                layer_record.right, layer_record.bottom, name_hex]), file=out)
            for channel_info, data in zip(layer_record.channel_info, channels):
                width, height = layer_record.width, layer_record.height
                mask = layer_record.mask_data
                if channel_info.id == ChannelID.USER_LAYER_MASK and mask is not None:
                    width, height = mask.right - mask.left, mask.bottom - mask.top
                elif channel_info.id == ChannelID.REAL_USER_LAYER_MASK and mask is not None:
                    width = mask.real_right - mask.real_left
                    height = mask.real_bottom - mask.real_top
                stored = int(data.compression).to_bytes(2, "big") + data.data
                found = content.find(stored, position) if data.data else -1
                offset = found + 2 if found >= 0 else -1
                if found >= 0:
                    position = found + len(stored)
                if width <= 0 or height <= 0:
                    continue
                raw = decode(data.data, data.compression, width, height, depth, version)
                print(plane_line(name, index, int(channel_info.id), int(data.compression), width,
                                 height, offset, len(data.data), raw, depth, samples), file=out)

    image = record.image_data
    stored = image.data
    # The merged image is one plane of height x channels rows.
    merged = decode(stored, image.compression, h.width, h.height * h.channels, depth, version)
    size = len(merged) // h.channels
    planes = [merged[k * size:(k + 1) * size] for k in range(h.channels)]
    found = content.rfind(int(image.compression).to_bytes(2, "big") + stored)
    offset = found + 2 if found >= 0 else -1
    for channel, raw in enumerate(planes):
        print(plane_line(name, "merged", channel, int(image.compression), h.width, h.height, offset,
                         len(stored), raw, depth, samples), file=out)


def main():
    logging.disable(logging.WARNING)
    parser = argparse.ArgumentParser()
    parser.add_argument("--samples", type=int, default=0)
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()
    for path in args.paths:
        if os.path.isdir(path):
            names = sorted(n for n in os.listdir(path) if n.lower().endswith((".psd", ".psb")))
            for n in names:
                dump(os.path.join(path, n), args.samples, sys.stdout)
        else:
            dump(path, args.samples, sys.stdout)


if __name__ == "__main__":
    main()
