"""Direction "peer writes, we read" for ImageMagick: writes layered PSD files
with `convert` (its default RLE channels, and raw channels with
-compress None) from seeded RGBA images, and a scene.json next to each with
what the library's reader must see. ImageMagick stores the first image as
the merged image data and every later one as a layer, at its page offset.
Usage: gen_magick.py CONVERT OUT_DIR"""
import json
import os
import random
import subprocess
import sys


def pixels(width, height, kind, seed):
    r = random.Random(seed)
    out = bytearray()
    flat = [r.randrange(256) for _ in range(3)]
    alphas = [0, 1, 2, 127, 128, 254, 255]
    for _ in range(width * height):
        out += bytes(flat) if kind == "flat" else bytes(r.randrange(256) for _ in range(3))
        if kind == "noisy":
            out.append(r.randrange(256))
        elif kind == "alpha":
            out.append(r.choice(alphas))
        else:
            out.append(255)
    return bytes(out)


SCENES = [
    ("one-pixel", 1, 1, [("a", 0, 0, 1, 1, "opaque")]),
    ("noisy-offsets", 33, 21, [("Noise", 2, 3, 20, 11, "noisy"), ("Alpha", 9, 1, 17, 13, "alpha"),
                               ("Opaque", 0, 0, 33, 21, "opaque")]),
    ("past-the-canvas", 16, 12, [("Right bottom", 10, 8, 12, 9, "alpha")]),
    ("flat-and-wide", 290, 3, [("Flat", 0, 0, 290, 3, "flat"), ("Wide", 0, 1, 290, 2, "noisy")]),
    ("latin1-name", 6, 5, [("Caf\u00e9 \u00fcber", 1, 1, 4, 3, "alpha")]),
]


def main():
    convert, out = sys.argv[1], sys.argv[2]
    for compression, args in (("rle", []), ("raw", ["-compress", "None"])):
        for name, width, height, layers in SCENES:
            scene = f"imagemagick-{compression}-{name}"
            directory = os.path.join(out, scene)
            os.makedirs(directory, exist_ok=True)
            composite = pixels(width, height, "opaque", 100)
            with open(os.path.join(directory, "expected-composite.rgba"), "wb") as f:
                f.write(composite)
            command = [convert, "-size", f"{width}x{height}", "-depth", "8",
                       "rgba:" + os.path.join(directory, "expected-composite.rgba")]
            expected_layers = []
            for i, (label, left, top, w, h, kind) in enumerate(layers):
                data = pixels(w, h, kind, 200 + i)
                file = f"expected-layer-{i}.rgba"
                with open(os.path.join(directory, file), "wb") as f:
                    f.write(data)
                command += ["(", "-size", f"{w}x{h}", "-depth", "8",
                            "rgba:" + os.path.join(directory, file), "-repage", f"+{left}+{top}",
                            "-set", "label", label, ")"]
                # ImageMagick stores a layer's name as UTF-8 bytes in the
                # Pascal string and writes no Unicode name block, so those
                # bytes are the name the reader must give.
                expected_layers.append({
                    "name": label.encode("utf-8").hex(), "bounds": [left, top, left + w, top + h],
                    "visible": 1, "opacity": 255, "pixels": file})
            command += args + [os.path.join(directory, "file.psd")]
            subprocess.run(command, check=True)
            # ImageMagick 6 stores the blend key of its layers byte-reversed
            # ("mron"); the reader reports the key as stored, so the key is
            # left out of this comparison.
            with open(os.path.join(directory, "scene.json"), "w") as f:
                json.dump({"scene": scene, "peer": "ImageMagick", "width": width, "height": height,
                           "layers": expected_layers, "composite": "expected-composite.rgba",
                           "fields": ["name", "bounds", "visible", "opacity"]}, f, indent=1)
    print(f"ImageMagick scenes written to {out}")


if __name__ == "__main__":
    main()
