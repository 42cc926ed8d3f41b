"""Read layered Photoshop documents (PSD and PSB, every colour mode and
depth) and write them (PSD, RGB, 8 bits per channel) with the zqpsd library.

    import zqpsd

    with zqpsd.open("picture.psd") as doc:
        print(doc.mode, doc.depth)        # "cmyk", 16
        for layer in doc.layers:
            print(layer.name, layer.kind, layer.bounds)
            rgba = layer.numpy()          # (height, width, 4) uint8
            samples = layer.numpy(native=True)   # (height, width, channels)

    zqpsd.write("out.psd", (64, 64), [
        zqpsd.PixelLayer("Background", image),
        zqpsd.Group("Folder", [zqpsd.PixelLayer("Dot", dot, left=8, top=8)]),
    ])

Decoding and writing run with the GIL released, so threads reading
different documents (or different layers of one) run at the same time.
"""
import os

from . import _zqpsd

__all__ = ["open", "write", "Document", "Layer", "Group", "Channel", "PixelLayer", "Error",
           "VERSION"]

Error = _zqpsd.Error
VERSION = _zqpsd.VERSION


class Layer:
    """A layer of an open document: a pixel layer, or a Group.

    name: the layer name (the Unicode name when the file has one)
    kind: what the layer is, as psd-tools' Layer.kind names it: "pixel",
    "group", "artboard", "type", "shape", "smartobject", "solidcolorfill",
    "gradientfill", "patternfill", or an adjustment's name ("levels",
    "curves", "huesaturation", ...)
    bounds: (left, top, right, bottom) in document pixels (a group's as
    stored, usually all 0); extent: the same, for a group the union of its
    members' (psd-tools' bbox)
    visible, opacity (0..255), fill_opacity (0..255), blend_mode (the
    4-character key, such as "norm", "mul " or "pass"), clipping
    parent: the enclosing Group, or None at the top of the document
    has_mask, mask_bounds, mask_enabled, mask_default_color: the user mask
    index: the layer record's index in the file
    """

    _FIELDS = ("index", "name", "kind", "bounds", "extent", "visible", "opacity",
               "fill_opacity", "blend_mode", "clipping", "has_mask", "mask_enabled",
               "mask_default_color")

    def __init__(self, document, info):
        self._document = document
        for field in self._FIELDS:
            setattr(self, field, info[field])
        self.mask_bounds = info["mask_bounds"] if info["has_mask"] else None
        self.parent = None

    @property
    def left(self):
        return self.bounds[0]

    @property
    def top(self):
        return self.bounds[1]

    @property
    def width(self):
        return max(0, self.bounds[2] - self.bounds[0])

    @property
    def height(self):
        return max(0, self.bounds[3] - self.bounds[1])

    def numpy(self, apply_mask=True, native=False):
        """The layer's own pixels as a (height, width, 4) RGBA uint8 array:
        colour converted from the document's mode and depth
        (docs/colour.md), transparency as stored, with an enabled user mask
        applied to alpha unless apply_mask is False; not opacity, blend mode
        or visibility.

        native=True: the document's own samples instead, (height, width,
        channels) of uint8, uint16 or float32 (doc.depth 1 and 8, 16, 32):
        the mode's colour channels in the file's order, then transparency
        when the layer has it; no mask applied."""
        if native:
            return self._document._handle().native(self.index)
        return self._document._handle().pixels(self.index, apply_mask)

    def mask(self):
        """The user mask as a (height, width) uint8 array over mask_bounds,
        or None when the layer has none."""
        if not self.has_mask:
            return None
        return self._document._handle().mask(self.index)

    def __repr__(self):
        return f"<{type(self).__name__} {self.index} {self.name!r} {self.kind} {self.bounds}>"


class Group(Layer):
    """A group: a Layer with children, bottom first. Also used to describe
    a group to write: Group(name, children, blend_mode="pass", opacity=255,
    visible=True)."""

    def __init__(self, name_or_document, children_or_info=None, blend_mode="pass", opacity=255,
                 visible=True):
        if isinstance(name_or_document, Document):
            # kind: "group", or "artboard" for an artboard's group
            super().__init__(name_or_document, children_or_info)
            self.children = []
            return
        self.name = name_or_document
        self.kind = "group"
        self.children = list(children_or_info or [])
        self.blend_mode = blend_mode
        self.opacity = opacity
        self.visible = visible

    def __iter__(self):
        return iter(self.children)

    def __len__(self):
        return len(self.children)

    def descendants(self):
        """Every layer and group inside, depth first, bottom first."""
        return _depth_first(self.children)


def _walk(nodes, members):
    """(node, True) for each node, depth first in order, and (group, False)
    after a group's members (members(node): its members, or None for no
    group); by a loop, so that no depth of nesting reaches the recursion
    limit."""
    done = object()
    stack = [(None, iter(nodes))]
    while stack:
        node = next(stack[-1][1], done)
        if node is done:
            group, _ = stack.pop()
            if group is not None:
                yield group, False
            continue
        yield node, True
        inner = members(node)
        if inner is not None:
            stack.append((node, iter(inner)))


def _depth_first(nodes):
    """The nodes and everything inside them, depth first, in order."""
    members = lambda node: node.children if isinstance(node, Group) else None  # noqa: E731
    return (node for node, entering in _walk(nodes, members) if entering)


class Channel:
    """An extra channel of the merged image (an alpha or spot channel, after
    its colour and transparency): index, its plane's number among the
    merged image's; name (resources 1045 or 1006; "" without)."""

    def __init__(self, document, index, name):
        self._document = document
        self.index = index
        self.name = name

    def numpy(self):
        """The channel's native samples, (height, width) of the document's
        sample type."""
        return self._document._handle().plane(self.index)

    def __repr__(self):
        return f"<Channel {self.index} {self.name!r}>"


class PixelLayer:
    """A pixel layer to write: image is an (h, w, 4) RGBA or (h, w, 3) RGB
    uint8 array placed with its top-left pixel at (left, top); blend_mode is
    a 4-character key."""

    kind = "pixel"

    def __init__(self, name, image, left=0, top=0, blend_mode="norm", opacity=255,
                 visible=True):
        self.name = name
        self.image = image
        self.left = left
        self.top = top
        self.blend_mode = blend_mode
        self.opacity = opacity
        self.visible = visible


class Document:
    """An open document; use zqpsd.open(). A context manager: leaving the
    block closes it.

    width, height; version (1 PSD, 2 PSB); mode ("bitmap", "grayscale",
    "indexed", "rgb", "cmyk", "multichannel", "duotone" or "lab"); depth (1,
    8, 16 or 32 bits per channel); has_real_composite (False when the file
    holds a placeholder merged image); resolution ((horizontal, vertical)
    pixels per inch, or None); channels (the merged image's extra channels,
    each a Channel); layers (every pixel layer and group in file order,
    bottom first, without the markers that close groups); tree (the layers
    and groups at the top, bottom first)."""

    def __init__(self, handle):
        self._document = handle
        info = handle.info()
        for field in ("width", "height", "has_real_composite", "resolution", "version", "mode",
                      "depth"):
            setattr(self, field, info[field])
        first_extra = info["color_channels"] + (1 if info["composite_has_alpha"] else 0)
        self.channels = [Channel(self, plane, handle.channel_name(plane))
                         for plane in range(first_extra, first_extra + info["extra_channels"])]
        records = [handle.layer(i) for i in range(info["layer_count"])]
        by_index = {}
        for record in records:
            if record["record"] == "group_end":
                continue
            layer = Group(self, record) if record["record"] == "group" else Layer(self, record)
            by_index[record["index"]] = layer
        self.layers = [by_index[i] for i in sorted(by_index)]
        self.tree = []
        for layer in self.layers:
            parent = by_index.get(records[layer.index]["parent"])
            layer.parent = parent
            (parent.children if parent is not None else self.tree).append(layer)

    def _handle(self):
        if self._document is None:
            raise ValueError("the document is closed")
        return self._document

    def composite(self, apply_mask=True, native=False):
        """The stored merged image as a (height, width, 4) RGBA uint8 array,
        its colour converted as Layer.numpy's and straight: where its alpha
        is below 255, taken back from the white writers blend it with. It has
        transparency only where the file says so (other extra channels are
        in channels).

        native=True: its own samples, (height, width, channels) of the
        document's sample type, colour then transparency, as stored (not
        taken back from white)."""
        if native:
            return self._handle().native(-1)
        return self._handle().pixels(-1, apply_mask)

    def descendants(self):
        """Every layer and group, depth first from the top level, bottom
        first."""
        return _depth_first(self.tree)

    def close(self):
        if self._document is not None:
            self._document.close()
            self._document = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __iter__(self):
        return iter(self.tree)

    def __len__(self):
        return len(self.tree)


def open(source):
    """Opens a document from a path (str or os.PathLike) or from bytes (or
    any contiguous buffer of bytes, kept alive while the document is open)."""
    if isinstance(source, (str, os.PathLike)):
        return Document(_zqpsd.Document.from_file(os.fsencode(source)))
    return Document(_zqpsd.Document.from_buffer(source))


def _value(node, name, default=None):
    if isinstance(node, dict):
        return node.get(name, default)
    return getattr(node, name, default)


def _is_group(node):
    return _value(node, "children") is not None or _value(node, "kind") == "group"


def _add_all(writer, layers):
    """Hands the layers to the writer in order, each group's members between
    its begin and end."""
    members = lambda node: _value(node, "children", []) if _is_group(node) else None  # noqa: E731
    for node, entering in _walk(layers, members):
        if not entering:
            writer.end_group()
        elif _is_group(node):
            writer.begin_group(_value(node, "name", ""), _value(node, "blend_mode", "pass"),
                               int(_value(node, "opacity", 255)),
                               bool(_value(node, "visible", True)))
        else:
            writer.add_layer(_value(node, "name", ""), int(_value(node, "left", 0)),
                             int(_value(node, "top", 0)), _value(node, "image"),
                             _value(node, "blend_mode", "norm"), int(_value(node, "opacity", 255)),
                             bool(_value(node, "visible", True)))


def write(path, size, layers, composite=None, atomic=True):
    """Writes a layered document of size (width, height) to path.

    layers: bottom first, each a PixelLayer or a Group (or a dict with the
    same fields: name, image, left, top, blend_mode, opacity, visible; a
    group has children). composite: the merged image as an (h, w, 4) RGBA
    array; without it the library flattens the visible layers (normal
    blending and opacity). atomic: write a temporary file and rename it
    over path when complete."""
    width, height = size
    writer = _zqpsd.Writer(os.fsencode(path), int(width), int(height), bool(atomic))
    _add_all(writer, layers)
    if composite is not None:
        writer.set_composite(composite)
    writer.close()
