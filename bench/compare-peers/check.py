"""The pixel check of bench/compare: what a reader decoded (a dump folder
with images.tsv) against the source pixels the document was generated from.

What is compared is what the file means, the same for every reader:
 - the same images, with the same rectangles;
 - every layer's RGBA, byte for byte: the documents' layers have opacity
   255, the normal blend mode and no mask, so a layer's stored channels are
   its pixels for every reader, colour under transparent pixels included;
 - the composite's RGBA, byte for byte: the generator makes it opaque (the
   layers blended over white), so the un-matting of colour that readers
   apply to a merged image with alpha cannot change it, and a reader that
   gives the merged image without alpha (psd-tools: RGB) is taken as alpha
   255. The composite is the one stored in the file; no reader composites the
   layers itself here.
A difference fails the run with the image, the number of differing pixels
and the first of them."""
import os

import numpy as np

import images


def _pixels(directory, image):
    left, top, right, bottom = image["bounds"]
    data = np.fromfile(os.path.join(directory, image["file"]), dtype=np.uint8)
    return data.reshape(max(bottom - top, 0), max(right - left, 0), 4)


def compare(source_dir, dump_dir, reader):
    """Returns a list of failures, empty when the reader decoded every image
    as the source has it."""
    width, height, want = images.read_list(source_dir)
    got_width, got_height, got = images.read_list(dump_dir)
    failures = []
    if (got_width, got_height) != (width, height):
        failures.append(f"{reader}: document {got_width} x {got_height}, expected {width} x {height}")
    if [g["index"] for g in got] != [w["index"] for w in want]:
        return failures + [f"{reader}: {len(got)} images, expected {len(want)}"]
    for w, g in zip(want, got):
        what = "composite" if w["index"] < 0 else f"layer {w['index']}"
        if tuple(g["bounds"]) != tuple(w["bounds"]):
            failures.append(f"{reader}: {what}: rectangle {g['bounds']}, expected {w['bounds']}")
            continue
        expected, shown = _pixels(source_dir, w), _pixels(dump_dir, g)
        if expected.shape != shown.shape:
            failures.append(f"{reader}: {what}: {shown.size} bytes, expected {expected.size}")
            continue
        differs = np.any(expected != shown, axis=2)
        count = int(np.count_nonzero(differs))
        if count:
            y, x = (int(v) for v in np.argwhere(differs)[0])
            failures.append(f"{reader}: {what}: {count} pixels differ, the first at ({x}, {y}): "
                            f"RGBA {tuple(int(v) for v in shown[y, x])}, expected "
                            f"{tuple(int(v) for v in expected[y, x])}")
    return failures
