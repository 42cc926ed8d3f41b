"""psd-tools' view of a document, for the package's tests: a JSON tree on
stdout (bottom first, members inside their group) with each node's name,
kind, visibility, opacity, blend key, clipping, fill opacity (null without),
user mask (bbox, background colour, disabled, SHA-256 of its bytes) and
bounds, and for a pixel layer the SHA-256 of its RGBA pixels.
Usage: psd_tools_tree.py FILE.psd"""
import hashlib
import json
import sys
import warnings

import numpy as np
import psd_tools
from psd_tools.constants import Tag


def mask(layer):
    m = layer.mask
    if m is None:
        return None
    image = m.topil()
    digest = hashlib.sha256(image.tobytes()).hexdigest() if image is not None else None
    return [list(m.bbox), m.background_color, m.disabled, digest]


def node(layer):
    entry = {"name": layer.name, "kind": "group" if layer.is_group() else "pixel",
             "visible": layer.visible, "opacity": layer.opacity,
             "blend": layer.blend_mode.value.decode("latin-1"),
             "clipping": layer.clipping_layer,
             "fillOpacity": layer.tagged_blocks.get_data(Tag.BLEND_FILL_OPACITY)
             if layer.tagged_blocks is not None else None,
             "mask": mask(layer)}
    if layer.is_group():
        entry["children"] = [node(child) for child in layer]
    else:
        record = layer._record
        entry["bounds"] = [record.left, record.top, record.right, record.bottom]
        if record.right > record.left and record.bottom > record.top:
            rgba = np.rint(layer.numpy() * 255).astype(np.uint8)
            if rgba.shape[2] == 3:
                rgba = np.dstack([rgba, np.full(rgba.shape[:2], 255, np.uint8)])
            entry["sha256"] = hashlib.sha256(rgba.tobytes()).hexdigest()
    return entry


with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    psd = psd_tools.PSDImage.open(sys.argv[1])
    print(json.dumps({"width": psd.width, "height": psd.height,
                      "children": [node(layer) for layer in psd]}))
