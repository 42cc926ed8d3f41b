"""The index job's record of a document: its fields and its layer tree, as
one JSON object.

    {"path": "/assets/card.psd", "width": 800, "height": 600,
     "resolution": [72.0, 72.0], "version": 1, "mode": "rgb", "depth": 8,
     "has_real_composite": true, "layer_count": 3,
     "layers": [
       {"index": 0, "kind": "pixel", "name": "Hintergrund",
        "bounds": {"left": 0, "top": 0, "right": 800, "bottom": 600},
        "visible": true, "opacity": 255, "fill_opacity": 255, "blend_mode": "norm",
        "clipping": false, "mask": null},
       {"index": 2, "kind": "group", "name": "Grün", ..., "children": [...]}]}

The layers are the top of the tree, bottom first as in the file; a group
lists its members in "children", and the markers that close groups are left
out (index is the layer record's index in the file). A mask is
{"bounds": {...}, "enabled": true, "default_color": 0}.
"""
from .. import Group
from .results import json_text


def _rect(bounds):
    left, top, right, bottom = bounds
    return {"left": left, "top": top, "right": right, "bottom": bottom}


def _fields(layer):
    record = {
        "index": layer.index,
        "kind": layer.kind,
        "name": layer.name,
        "bounds": _rect(layer.bounds),
        "visible": layer.visible,
        "opacity": layer.opacity,
        "fill_opacity": layer.fill_opacity,
        "blend_mode": layer.blend_mode,
        "clipping": layer.clipping,
        "mask": None,
    }
    if layer.has_mask:
        record["mask"] = {"bounds": _rect(layer.mask_bounds), "enabled": layer.mask_enabled,
                          "default_color": layer.mask_default_color}
    return record


def _tree_json(nodes):
    """The JSON of a list of layers and groups, each group with its members
    in "children"; by a loop, as json.dumps would recurse once for each
    level of nesting (and a document may nest thousands)."""
    pieces = ["["]
    stack = [iter(nodes)]
    first = [True]
    done = object()
    while stack:
        layer = next(stack[-1], done)
        if layer is done:
            stack.pop()
            first.pop()
            pieces.append("]}" if stack else "]")
            continue
        if not first[-1]:
            pieces.append(", ")
        first[-1] = False
        fields = json_text(_fields(layer))
        if isinstance(layer, Group):
            pieces.append(fields[:-1] + ', "children": [')
            stack.append(iter(layer.children))
            first.append(True)
        else:
            pieces.append(fields)
    return "".join(pieces)


def document_line(document, path):
    """The record as one line of JSON (UTF-8 text, ending in a newline)."""
    fields = json_text({
        "path": path,
        "width": document.width,
        "height": document.height,
        "resolution": list(document.resolution) if document.resolution else None,
        "version": document.version,
        "mode": document.mode,
        "depth": document.depth,
        "has_real_composite": document.has_real_composite,
        "layer_count": len(document.layers),
    })
    return fields[:-1] + ', "layers": ' + _tree_json(document.tree) + "}\n"
