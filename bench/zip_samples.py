"""Writes the zlib streams of PSD files' ZIP-compressed layer channels to a
folder, one file a channel, for bench/inflate_bench. With --predicted, a
channel stored without prediction is also written again with it (compression
3), at its own depth and, from 16 bits, as 32-bit floats, so that every
predicted kind is measured on photo-like data. Prints how fast psd-tools
decodes each stem's streams to its numpy data (decompress, then
_parse_array), on one thread, in MB/s of samples.

Run with Debian's Python (psd-tools):
  /usr/bin/python3 bench/zip_samples.py OUT_DIR FILE.psd... [--predicted]
File names: <stem>.<layer>.<channel>.w<width>h<height>d<depth>c<compression>.zlib
"""
import argparse
import logging
import sys
import time
from pathlib import Path

import numpy as np
from psd_tools import PSDImage
from psd_tools.api.numpy_io import _parse_array
from psd_tools.compression import compress, decompress


def write(out, stem, layer, channel, width, height, depth, compression, data):
    name = f"{stem}.{layer}.{channel}.w{width}h{height}d{depth}c{compression}.zlib"
    (out / name).write_bytes(data)


def psd_tools_speed(streams):
    """psd-tools' MB/s of samples over (data, compression, w, h, depth)."""
    start = time.perf_counter()
    size = 0
    for data, compression, width, height, depth in streams:
        raw = decompress(data, compression, width, height, depth, 1)
        _parse_array(raw, depth)
        size += len(raw)
    return size / (time.perf_counter() - start) / 1e6


def main():
    logging.disable(logging.WARNING)
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("files", nargs="+")
    parser.add_argument("--predicted", action="store_true")
    args = parser.parse_args()
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    stems = {}  # stem -> the streams written under it
    for path in args.files:
        psd = PSDImage.open(path)
        depth, version = psd.depth, psd.version
        stem = Path(path).stem
        for index, layer in enumerate(psd.descendants()):
            width, height = layer.width, layer.height
            for number, channel in enumerate(layer._channels):
                if channel.compression not in (2, 3) or width * height == 0:
                    continue
                kinds = [(stem, int(channel.compression), depth, channel.data)]
                raw = decompress(channel.data, channel.compression, width, height, depth, version)
                if args.predicted and channel.compression == 2:
                    kinds.append((stem + "-predicted", 3, depth,
                                  compress(raw, 3, width, height, depth, version)))
                    if depth == 16:
                        floats = np.frombuffer(raw, ">u2").astype(np.float32) / 65535.0
                        kinds.append((stem + "-float32-predicted", 3, 32,
                                      compress(floats.astype(">f4").tobytes(), 3, width, height,
                                               32, version)))
                for name, compression, d, data in kinds:
                    write(out, name, index, number, width, height, d, compression, data)
                    stems.setdefault(name, []).append((data, compression, width, height, d))
    for name, streams in sorted(stems.items()):
        print(f"psd-tools {name}: {psd_tools_speed(streams):.1f} MB/s", file=sys.stderr)


if __name__ == "__main__":
    main()
