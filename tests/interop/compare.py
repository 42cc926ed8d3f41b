"""Comparison of what a PSD reader saw with what the file is meant to hold.

Both sides are described the same way: a JSON document with width, height,
layers (name as hex bytes, bounds [left, top, right, bottom], visible,
opacity 0..255, blend key as hex, pixels: a file of RGBA bytes) and an
optional composite, with the pixel files next to the JSON. A difference is
reported with the scene, the peer and the first differing pixel."""
import json
import os


def load(directory, name):
    with open(os.path.join(directory, name)) as f:
        return json.load(f)


def read_pixels(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


def first_difference(want, got, width):
    """Index and channel values of the first pixel that differs."""
    limit = min(len(want), len(got)) // 4
    for i in range(limit):
        if want[4 * i:4 * i + 4] != got[4 * i:4 * i + 4]:
            return (i % width if width else i, i // width if width else 0,
                    tuple(want[4 * i:4 * i + 4]), tuple(got[4 * i:4 * i + 4]))
    return None


def compare_pixels(what, want, got, width, failures, scene, peer):
    if len(want) != len(got):
        failures.append(f"{scene} / {peer}: {what}: {len(got)} bytes, expected {len(want)}")
        return
    diff = first_difference(want, got, width)
    if diff is not None:
        x, y, w, g = diff
        failures.append(f"{scene} / {peer}: {what}: first differing pixel at ({x}, {y}) "
                        f"(relative to its bounds): expected RGBA {w}, got {g}")


def compare(want, want_dir, got, got_dir, peer, fields=("name", "bounds", "visible", "opacity",
                                                       "blend")):
    """Returns the list of differences between two scene descriptions."""
    scene = want["scene"]
    failures = []
    if got.get("open", 0) != 0:
        return [f"{scene} / {peer}: the file was refused with status {got['open']}"]
    for key in ("width", "height"):
        if got[key] != want[key]:
            failures.append(f"{scene} / {peer}: {key} {got[key]}, expected {want[key]}")
    if len(got["layers"]) != len(want["layers"]):
        failures.append(f"{scene} / {peer}: {len(got['layers'])} layers, "
                        f"expected {len(want['layers'])}")
        return failures
    for i, (w, g) in enumerate(zip(want["layers"], got["layers"])):
        if g.get("status", 0) != 0:
            failures.append(f"{scene} / {peer}: layer {i}: extraction status {g['status']}")
            continue
        for key in fields:
            if key in w and key in g and w[key] != g[key]:
                failures.append(f"{scene} / {peer}: layer {i}: {key} {g[key]!r}, "
                                f"expected {w[key]!r}")
        width = w["bounds"][2] - w["bounds"][0]
        compare_pixels(f"layer {i} pixels", read_pixels(want_dir, w["pixels"]),
                       read_pixels(got_dir, g["pixels"]), width, failures, scene, peer)
    if want.get("composite"):
        g = got.get("composite")
        if not g or g.get("status", 0) != 0:
            failures.append(f"{scene} / {peer}: composite not read ({g})")
        else:
            compare_pixels("composite", read_pixels(want_dir, want["composite"]),
                           read_pixels(got_dir, g["pixels"]), want["width"], failures, scene,
                           peer)
    return failures
