"""Direction "we write, peers read": every scene that interop_scenes wrote
(SCENES_DIR/*/file.psd with scene.json) is read by psd-tools, ag-psd,
ImageMagick and the library's own reader, and compared with the scene's
layers, names, flags, group ids, pixels and composite.

The peers show the alpha of a file written with the clear alpha flag their
own way: the file then carries an opaque transparency channel and the alpha
as an enabled (or disabled) user mask. What is compared is what the file
means: the alpha a layer ends up with (transparency scaled by an enabled
mask), and, for a peer that shows the mask, that the mask holds the source
alpha and its enabled state.
Usage: check_peers.py SCENES_DIR CONVERT INTEROP_DIR DUMP_TOOL"""
import json
import os
import subprocess
import sys

from psd_tools import PSDImage
from psd_tools.constants import Resource

import compare


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def dump_psd_tools(psd_file, out):
    """psd-tools' view: layer records, their pixels (without the mask
    applied) and the user mask, the stored composite."""
    psd = PSDImage.open(psd_file)
    groups = psd.image_resources.get_data(Resource.LAYER_GROUP_INFO) or []
    layers = []
    for i, layer in enumerate(psd):
        r = layer._record
        width, height = r.right - r.left, r.bottom - r.top
        image = layer.topil() if width > 0 and height > 0 else None
        pixels = image.convert("RGBA").tobytes() if image is not None else b""
        write(os.path.join(out, f"layer-{i}.rgba"), pixels)
        entry = {
            # Pascal names are decoded as Mac Roman by psd-tools; encoding
            # them back gives the stored bytes.
            "name": r.name.encode("macroman").hex(),
            "bounds": [r.left, r.top, r.right, r.bottom], "visible": 1 if layer.visible else 0,
            "opacity": layer.opacity, "blend": r.blend_mode.value.hex(),
            "storedGroup": groups[i] if i < len(groups) else None,
            "pixels": f"layer-{i}.rgba"}
        if layer.mask is not None and layer.mask.width > 0 and layer.mask.height > 0:
            m = layer.mask
            write(os.path.join(out, f"mask-{i}.gray"), m.topil().convert("L").tobytes())
            entry["mask"] = {"bounds": [m.left, m.top, m.right, m.bottom],
                             "defaultColor": m.background_color, "disabled": bool(m.disabled),
                             "pixels": f"mask-{i}.gray"}
        layers.append(entry)
    write(os.path.join(out, "composite.rgba"), psd.topil().convert("RGBA").tobytes())
    return {"width": psd.width, "height": psd.height, "layers": layers,
            "composite": {"pixels": "composite.rgba"}}


def dump_zqpsd(tool, psd_file, out):
    subprocess.run([tool, psd_file, out], check=True)
    got = compare.load(out, "dump.json")
    for layer in got.get("layers", []):
        # The library's reader applies an enabled user mask to alpha itself.
        layer["maskApplied"] = True
        layer["storedGroup"] = max(layer.pop("groupId"), 0)
    return got


def dump_agpsd(directory, psd_file, out):
    subprocess.run(["node", os.path.join(directory, "dump_agpsd.mjs"), psd_file, out], check=True)
    return compare.load(out, "dump.json")


def dump_magick(convert, psd_file, out):
    """ImageMagick's view: image 0 is the merged image, every later one a
    layer at its page offset, with the user mask and the layer's opacity
    applied to its alpha."""
    identify = os.path.join(os.path.dirname(convert), "identify")
    lines = subprocess.run([identify, "-format", "%w %h %X %Y %[label]\\n", psd_file], check=True,
                           capture_output=True).stdout.split(b"\n")[:-1]
    images = []
    for line in lines:
        w, h, x, y, *label = line.split(b" ")
        images.append((int(w), int(h), int(x), int(y), b" ".join(label)))
    layers = []
    for i, (w, h, x, y, label) in enumerate(images):
        path = os.path.join(out, f"image-{i}.rgba")
        subprocess.run([convert, f"{psd_file}[{i}]", "-depth", "8", f"rgba:{path}"], check=True)
        if i == 0:
            continue
        # The label is the stored name's bytes as they are.
        layers.append({"name": label.hex(),
                       "bounds": [x, y, x + w, y + h], "pixels": f"image-{i}.rgba",
                       "maskApplied": True, "opacityApplied": True})
    return {"width": images[0][0], "height": images[0][1], "layers": layers,
            "composite": {"pixels": "image-0.rgba"}}


def effective(pixels, layer, bounds, directory):
    """RGBA with the layer's alpha as the file means it: transparency scaled
    by an enabled user mask inside the mask rectangle, by the mask's default
    colour outside it."""
    mask = layer.get("mask")
    if layer.get("maskApplied") or mask is None or mask["disabled"]:
        return pixels
    out = bytearray(pixels)
    samples = compare.read_pixels(directory, mask["pixels"])
    ml, mt, mr, mb = mask["bounds"]
    left, top, right, _ = bounds
    width = right - left
    for k in range(len(out) // 4):
        x, y = left + k % width, top + k // width
        inside = ml <= x < mr and mt <= y < mb
        factor = samples[(y - mt) * (mr - ml) + (x - ml)] if inside else mask["defaultColor"]
        out[4 * k + 3] = out[4 * k + 3] * factor // 255
    return bytes(out)


def check(scene_dir, want, peer, got, got_dir, fields):
    scene = want["scene"]
    failures = []
    for key in ("width", "height"):
        if got[key] != want[key]:
            failures.append(f"{scene} / {peer}: {key} {got[key]}, expected {want[key]}")
    wanted = want["layers"]
    if peer == "ImageMagick":
        # ImageMagick does not present layers without pixels.
        wanted = [w for w in wanted if w["bounds"][2] > w["bounds"][0] and
                  w["bounds"][3] > w["bounds"][1]]
    if len(got["layers"]) != len(wanted):
        return failures + [f"{scene} / {peer}: {len(got['layers'])} layers, "
                           f"expected {len(wanted)}"]
    for i, (w, g) in enumerate(zip(wanted, got["layers"])):
        for key in fields:
            if key in g and g[key] != w[key]:
                failures.append(f"{scene} / {peer}: layer {i}: {key} {g[key]!r}, "
                                f"expected {w[key]!r}")
        source = compare.read_pixels(scene_dir, w["pixels"])
        # With the clear alpha flag a layer with any transparency stores its
        # alpha as a user mask; a disabled mask leaves the layer opaque.
        mask_mode = want["alpha"] == "mask" and any(a != 255 for a in source[3::4])
        expected = bytearray(source)
        if mask_mode and not w["maskEnabled"]:
            expected[3::4] = b"\xff" * (len(expected) // 4)
        shown = effective(compare.read_pixels(got_dir, g["pixels"]), g, w["bounds"], got_dir)
        width = w["bounds"][2] - w["bounds"][0]
        if g.get("opacityApplied"):
            # This peer multiplies the alpha by the layer's opacity, with its
            # own rounding: the alpha it shows must be within 1 of that.
            scaled = bytearray(shown)
            for k in range(3, len(scaled), 4):
                want_alpha = expected[k] * w["opacity"] / 255
                if abs(scaled[k] - want_alpha) <= 1:
                    scaled[k] = expected[k]
            shown = bytes(scaled)
        compare.compare_pixels(f"layer {i} pixels (alpha as the file means it)", bytes(expected),
                               shown, width, failures, scene, peer)
        if g.get("maskApplied"):
            continue
        mask = g.get("mask")
        if mask_mode:
            if mask is None:
                failures.append(f"{scene} / {peer}: layer {i}: no user mask holds the alpha")
                continue
            if mask["bounds"] != w["bounds"] or mask["disabled"] != (not w["maskEnabled"]):
                failures.append(f"{scene} / {peer}: layer {i}: mask {mask['bounds']} disabled "
                                f"{mask['disabled']}, expected {w['bounds']} disabled "
                                f"{not w['maskEnabled']}")
            samples = compare.read_pixels(got_dir, mask["pixels"])
            if samples != source[3::4]:
                diff = next(k for k in range(min(len(samples), len(source) // 4))
                            if samples[k] != source[4 * k + 3]) if samples else 0
                failures.append(f"{scene} / {peer}: layer {i}: mask sample at "
                                f"({diff % max(width, 1)}, {diff // max(width, 1)}) differs from "
                                f"the source alpha")
        elif mask is not None:
            failures.append(f"{scene} / {peer}: layer {i}: unexpected user mask")
    expected = compare.read_pixels(scene_dir, want["composite"])
    shown = bytearray(compare.read_pixels(got_dir, got["composite"]["pixels"]))
    if peer != "zqpsd reader" and len(shown) == len(expected):
        # These peers take the colour of a merged image that has alpha as
        # matted against white, as Photoshop stores it, and un-matte it; the
        # library stores the host's colour as it is. Only where the alpha is
        # 255, where matting changes nothing, must the colour agree.
        for k in range(0, len(expected), 4):
            if expected[k + 3] != 255 and shown[k + 3] == expected[k + 3]:
                shown[k:k + 3] = expected[k:k + 3]
    compare.compare_pixels("composite", expected, bytes(shown), want["width"], failures, scene,
                           peer)
    return failures


ALL_FIELDS = ["name", "bounds", "visible", "opacity", "blend", "storedGroup"]


def main():
    root, convert, interop_dir, dump_tool = sys.argv[1:5]
    peers = [
        ("psd-tools", lambda f, o: dump_psd_tools(f, o), ALL_FIELDS),
        ("ag-psd", lambda f, o: dump_agpsd(interop_dir, f, o), ALL_FIELDS),
        # ImageMagick shows neither flags nor blend keys in its images.
        ("ImageMagick", lambda f, o: dump_magick(convert, f, o), ["name", "bounds"]),
        ("zqpsd reader", lambda f, o: dump_zqpsd(dump_tool, f, o), ALL_FIELDS),
    ]
    failures = []
    scenes = sorted(d for d in os.listdir(root) if os.path.exists(os.path.join(root, d, "file.psd")))
    for name in scenes:
        directory = os.path.join(root, name)
        want = compare.load(directory, "scene.json")
        for peer, dump, fields in peers:
            out = os.path.join(directory, peer.replace(" ", "-"))
            os.makedirs(out, exist_ok=True)
            try:
                got = dump(os.path.join(directory, "file.psd"), out)
            except Exception as e:  # a peer that cannot read the file at all
                failures.append(f"{name} / {peer}: cannot read the file: {e}")
                continue
            failures += check(directory, want, peer, got, out, fields)
    for f in failures:
        print("FAIL", f)
    print(f"{len(scenes)} scenes written by zqpsd, read by {len(peers)} readers: "
          f"{len(failures)} differences")
    return 1 if failures or not scenes else 0


if __name__ == "__main__":
    sys.exit(main())
