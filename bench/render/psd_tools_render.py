#!/usr/bin/python3
"""psd-tools' composite() of the documents render_check compared, measured the
same way: its result matted with white against render_check's truth files
(the stored merged image, matted), mean absolute error per channel, and the
time composite() takes (layers decoded inside it; opening excluded).

Usage: psd_tools_render.py CORPUS_DIR OUT_DIR < render_check.tsv > psd_tools.tsv
Also writes OUT_DIR/<name>.peer, its render (RGBA, straight), for
comparisons by region (modes.py).
"""
import csv
import logging
import os
import sys
import time
import warnings

import numpy as np

logging.disable(logging.CRITICAL)
warnings.filterwarnings("ignore")
from psd_tools import PSDImage  # noqa: E402


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    rows = csv.DictReader(sys.stdin, delimiter="\t")
    print("file\tstatus\tmae_r\tmae_g\tmae_b\tmae_a\tcomposite_ms")
    for row in rows:
        if row["status"] != "compared":
            continue
        name = row["file"]
        w, h = int(row["width"]), int(row["height"])
        truth_path = os.path.join(out, name[:-4] + ".truth")
        truth = np.fromfile(truth_path, np.uint8).reshape(h, w, 4).astype(np.float64)
        try:
            psd = PSDImage.open(os.path.join(corpus, name))
            start = time.perf_counter()
            image = psd.composite(ignore_preview=True)
            ms = (time.perf_counter() - start) * 1000
        except Exception as error:  # psd-tools refuses some documents
            print("%s\tfailed %s\t\t\t\t\t" % (name, type(error).__name__))
            continue
        if image is None:
            rgba = np.zeros((h, w, 4))
        else:
            rgba = np.asarray(image.convert("RGBA"), np.float64)
        rgba.astype(np.uint8).tofile(os.path.join(out, name[:-4] + ".peer"))
        alpha = rgba[:, :, 3:4] / 255.0
        matted = np.floor(rgba[:, :, :3] * alpha + 255.0 * (1.0 - alpha) + 0.5)
        errors = np.abs(matted - truth[:, :, :3]).mean(axis=(0, 1))
        mae_a = np.abs(rgba[:, :, 3] - truth[:, :, 3]).mean() if row["alpha"] == "1" else 0.0
        print("%s\tcompared\t%.4f\t%.4f\t%.4f\t%.4f\t%.3f" % (name, *errors, mae_a, ms))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
