"""psd-tools' contender in bench/compare (reading and rendering: psd-tools
does not build layered documents from pixels).

  psd_tools_peer.py read FILE.psd          opens the file and decodes every
                                           layer and the stored composite
                                           into 8-bit pixels (topil(), which
                                           gives the channels as stored;
                                           numpy() would add a conversion to
                                           floating point)
  psd_tools_peer.py dump FILE.psd OUT_DIR  the same, written as RGBA for the
                                           check
  psd_tools_peer.py render FILE.psd        opens the file and renders it
                                           from its layers,
                                           composite(force=True); what its
                                           first composite() loads is loaded
                                           before the clock starts

Run with Debian's Python, which has psd_tools."""
import json
import os
import sys
import time

from psd_tools import PSDImage

import images as images_list


def decode(path):
    """Returns (width, height, [(index, (left, top, right, bottom), image)]),
    the composite first."""
    psd = PSDImage.open(path)
    images = [(-1, (0, 0, psd.width, psd.height), psd.topil())]
    for i, layer in enumerate(psd):
        images.append((i, (layer.left, layer.top, layer.right, layer.bottom), layer.topil()))
    return psd.width, psd.height, images


def peak_rss_kib():
    """VmHWM, which starts anew at exec (ru_maxrss would count the forking
    parent's memory too)."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def main(args):
    if len(args) == 2 and args[0] == "render":
        # The compositor's modules load on the first composite(): paid here,
        # on a document of one pixel.
        PSDImage.new("RGBA", (1, 1)).composite(force=True)
        start = time.perf_counter()
        image = PSDImage.open(args[1]).composite(force=True)
        seconds = time.perf_counter() - start
        print(json.dumps({"seconds": seconds,
                          "peak_rss_kib": peak_rss_kib(),
                          "bytes": len(image.getbands()) * image.width * image.height}))
        return 0
    if len(args) == 2 and args[0] == "read":
        start = time.perf_counter()
        _, _, images = decode(args[1])
        seconds = time.perf_counter() - start
        produced = sum(len(image.getbands()) * image.width * image.height
                       for _, _, image in images if image is not None)
        print(json.dumps({"seconds": seconds,
                          "peak_rss_kib": peak_rss_kib(),
                          "bytes": produced}))
        return 0
    if len(args) == 3 and args[0] == "dump":
        width, height, images = decode(args[1])
        out = args[2]
        os.makedirs(out, exist_ok=True)
        listed = []
        for index, bounds, image in images:
            name = "composite.rgba" if index < 0 else f"layer-{index:03d}.rgba"
            with open(os.path.join(out, name), "wb") as f:
                if image is not None:
                    f.write(image.convert("RGBA").tobytes())
            listed.append({"index": index, "bounds": bounds, "file": name})
        images_list.write_list(out, width, height, listed)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
