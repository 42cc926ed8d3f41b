#!/usr/bin/python3
"""The error of each blend mode: on a document holding a square per mode
(each a layer and a colour overlay in that mode over grey), the mean
absolute error per channel inside each square, ours and psd-tools', from
the images render_check and psd_tools_render.py wrote.

Usage: modes.py CORPUS_DIR OUT_DIR [DOCUMENT]
"""
import logging
import os
import sys
import warnings

import numpy as np

logging.disable(logging.CRITICAL)
warnings.filterwarnings("ignore")
from psd_tools import PSDImage  # noqa: E402


def matted(rgba):
    alpha = rgba[:, :, 3:4] / 255.0
    return np.floor(rgba[:, :, :3] * alpha + 255.0 * (1.0 - alpha) + 0.5)


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    name = sys.argv[3] if len(sys.argv) > 3 else "test_read_2026-blend-modes_src.psd"
    psd = PSDImage.open(os.path.join(corpus, name))
    w, h = psd.width, psd.height
    stem = os.path.join(out, name[:-4])
    load = lambda ext: np.fromfile(stem + ext, np.uint8).reshape(h, w, 4).astype(np.float64)
    truth, ours, peer = load(".truth")[:, :, :3], matted(load(".ours")), matted(load(".peer"))
    print("| mode | ours | psd-tools |\n|---|---|---|")
    for layer in psd.descendants():
        x0, y0, x1, y1 = layer.bbox
        if (x1 - x0) * (y1 - y0) > w * h // 4:
            continue  # the backgrounds
        region = (slice(y0, y1), slice(x0, x1))
        print("| %s | %.2f | %.2f |" % (layer.name, np.abs(ours[region] - truth[region]).mean(),
                                          np.abs(peer[region] - truth[region]).mean()))


if __name__ == "__main__":
    main()
