"""Writes the zlib streams of PSD files' ZIP-compressed layer channels to a
folder, one file a channel, for bench/inflate_bench. With --predicted, a
channel stored without prediction is also written again with it (compression
3), at its own depth and, from 16 bits, as 32-bit floats, so that every
predicted kind is measured on photo-like data.

Run with Debian's Python (psd-tools):
  /usr/bin/python3 bench/zip_samples.py OUT_DIR FILE.psd... [--predicted]
File names: <stem>.<layer>.<channel>.w<width>h<height>d<depth>c<compression>.zlib
"""
import argparse
import logging
import sys
import time
import zlib
from pathlib import Path

import numpy as np
from psd_tools import PSDImage
from psd_tools.compression import compress, decompress


def write(out, stem, layer, channel, width, height, depth, compression, data):
    name = f"{stem}.{layer}.{channel}.w{width}h{height}d{depth}c{compression}.zlib"
    (out / name).write_bytes(data)


def main():
    logging.disable(logging.WARNING)
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("files", nargs="+")
    parser.add_argument("--predicted", action="store_true")
    args = parser.parse_args()
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    decode_seconds = 0.0
    decoded_bytes = 0
    for path in args.files:
        psd = PSDImage.open(path)
        depth, version = psd.depth, psd.version
        stem = Path(path).stem
        for index, layer in enumerate(psd.descendants()):
            width, height = layer.width, layer.height
            for number, channel in enumerate(layer._channels):
                if channel.compression not in (2, 3) or width * height == 0:
                    continue
                write(out, stem, index, number, width, height, depth, int(channel.compression),
                      channel.data)
                start = time.perf_counter()
                raw = decompress(channel.data, channel.compression, width, height, depth, version)
                decode_seconds += time.perf_counter() - start
                decoded_bytes += len(raw)
                if not args.predicted or channel.compression != 2:
                    continue
                write(out, stem + "-pred", index, number, width, height, depth, 3,
                      compress(raw, 3, width, height, depth, version))
                if depth == 16:
                    floats = (np.frombuffer(raw, ">u2").astype(np.float32) / 65535.0)
                    write(out, stem + "-float", index, number, width, height, 32, 3,
                          compress(floats.astype(">f4").tobytes(), 3, width, height, 32,
                                   version))
    if decoded_bytes:
        print(f"psd-tools decompress: {decoded_bytes / decode_seconds / 1e6:.1f} MB/s of samples "
              f"over {decoded_bytes / 1e6:.1f} MB", file=sys.stderr)


if __name__ == "__main__":
    main()
