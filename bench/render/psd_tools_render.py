#!/usr/bin/python3
"""psd-tools' composite(force=True) (every layer rendered from its pixels,
never the stored merged image) of the documents render_check rendered,
measured the same way: where render_check compared, its result matted with
white against render_check's truth files (the stored merged image, matted),
mean absolute error per channel; everywhere, the time composite() takes
(layers decoded inside it; opening excluded).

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
    rows = list(csv.DictReader(sys.stdin, delimiter="\t"))
    # psd-tools' first composite() in a process loads what it needs (half a
    # second): paid once here, not by the first document.
    for row in rows:
        if row["status"] in ("compared", "placeholder"):
            PSDImage.open(os.path.join(corpus, row["file"])).composite(force=True)
            break
    print("file\tstatus\tmae_r\tmae_g\tmae_b\tmae_a\tcomposite_ms")
    for row in rows:
        if row["status"] not in ("compared", "placeholder"):
            continue
        name = row["file"]
        w, h = int(row["width"]), int(row["height"])
        try:
            psd = PSDImage.open(os.path.join(corpus, name))
            start = time.perf_counter()
            image = psd.composite(force=True)
            ms = (time.perf_counter() - start) * 1000
        except Exception as error:  # psd-tools refuses some documents
            print("%s\tfailed %s\t\t\t\t\t" % (name, type(error).__name__))
            continue
        if row["status"] != "compared":
            print("%s\t%s\t\t\t\t\t%.3f" % (name, row["status"], ms))
            continue
        truth_path = os.path.join(out, name[:-4] + ".truth")
        truth = np.fromfile(truth_path, np.uint8).reshape(h, w, 4).astype(np.float64)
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
