"""psd-tools' view of the layers of documents, for the package's tests: for
each file given, a JSON line with its colour mode and depth, and its layers
depth first from the bottom of the stack (a group before its members), each
[name, kind, bbox]; or the error that refused the file.
Usage: psd_tools_kinds.py FILE.psd..."""
import json
import logging
import sys
import warnings

import psd_tools
from psd_tools.constants import SectionDivider, Tag


def quirk(layer):
    blocks = layer.tagged_blocks
    for key in (Tag.SECTION_DIVIDER_SETTING, Tag.NESTED_SECTION_DIVIDER_SETTING):
        divider = blocks.get_data(key) if blocks is not None else None
        if divider is not None and divider.kind == SectionDivider.OTHER:
            return "divider"
    if layer.kind == "artboard":
        return "artboard"
    if layer.is_group():
        inside = [quirk(child) for child in layer.descendants()]
        return "vector" if "vector" in inside or "artboard" in inside else None
    return "vector" if layer.kind == "shape" else None

# psd-tools logs every block it does not know.
logging.disable(logging.CRITICAL)
with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    for path in sys.argv[1:]:
        try:
            psd = psd_tools.PSDImage.open(path)
            layers = [[layer.name, layer.kind, list(layer.bbox), quirk(layer)]
                      for layer in psd.descendants(include_clip=False)]
            print(json.dumps({"file": path, "mode": psd.color_mode.name.lower(),
                              "depth": psd.depth, "layers": layers}), flush=True)
        except Exception as error:  # a file psd-tools refuses
            print(json.dumps({"file": path, "error": repr(error)}), flush=True)
