#!/usr/bin/python3
"""TEMPORARY: the layer settings that the document API does not give yet,
read with psd-tools, for render_check. One file per document,
<out>/<name>.extras, one line per layer record (in file order, the document
API's layer index) of key=value fields, and a first line about the merged
image. It goes once the document model gives these settings itself.

Usage: scene_extras.py CORPUS_DIR OUT_DIR
"""
import io
import logging
import os
import sys

logging.disable(logging.CRITICAL)
import warnings  # noqa: E402

warnings.filterwarnings("ignore")
from psd_tools import PSDImage  # noqa: E402
from psd_tools.api.numpy_io import has_transparency, get_transparency_index  # noqa: E402
from psd_tools.constants import Tag  # noqa: E402

# Effects' blend modes are descriptor enums; the layer record keys they mean.
EFFECT_BLEND_KEYS = {
    b"normal": "norm", b"dissolve": "diss", b"darken": "dark", b"multiply": "mul ",
    b"colorBurn": "idiv", b"linearBurn": "lbrn", b"darkerColor": "dkCl", b"lighten": "lite",
    b"screen": "scrn", b"colorDodge": "div ", b"linearDodge": "lddg", b"lighterColor": "lgCl",
    b"overlay": "over", b"softLight": "sLit", b"hardLight": "hLit", b"vividLight": "vLit",
    b"linearLight": "lLit", b"pinLight": "pLit", b"hardMix": "hMix", b"difference": "diff",
    b"exclusion": "smud", b"blendSubtraction": "fsub", b"blendDivide": "fdiv", b"hue": "hue ",
    b"saturation": "sat ", b"color": "colr", b"luminosity": "lum ",
}
EFFECT_KINDS = {
    "DropShadow": "drop-shadow", "InnerShadow": "inner-shadow", "OuterGlow": "outer-glow",
    "InnerGlow": "inner-glow", "BevelEmboss": "bevel", "Satin": "satin",
    "GradientOverlay": "gradient-overlay", "PatternOverlay": "pattern-overlay", "Stroke": "stroke",
}
FILL_KEYS = {b"SoCo": "solid", b"GdFl": "gradient", b"PtFl": "pattern", b"vscg": "shape"}
ADJUSTMENT_KEYS = [t.value for t in (
    Tag.LEVELS, Tag.CURVES, Tag.BRIGHTNESS_AND_CONTRAST, Tag.COLOR_BALANCE, Tag.HUE_SATURATION,
    Tag.HUE_SATURATION_V4, Tag.EXPOSURE, Tag.INVERT, Tag.POSTERIZE, Tag.THRESHOLD,
    Tag.BLACK_AND_WHITE, Tag.CHANNEL_MIXER, Tag.GRADIENT_MAP, Tag.PHOTO_FILTER, Tag.VIBRANCE,
    Tag.SELECTIVE_COLOR, Tag.COLOR_LOOKUP)]


def rgb(desc):
    color = desc.get(b"Clr ")
    if color is None:
        return None
    try:
        return [float(color[k]) / 255.0 for k in (b"Rd  ", b"Grn ", b"Bl  ")]
    except KeyError:
        return None


def key_text(key):
    return key.decode("latin-1").replace(" ", "_")


def layer_fields(record, layer, psd):
    fields = {}
    blocks = record.tagged_blocks
    keys = [getattr(k, "value", k) for k in blocks.keys()] if blocks else []
    knockout = blocks.get_data(Tag.KNOCKOUT_SETTING) if blocks else None
    if knockout:
        fields["knockout"] = int(knockout)
    for tag, name in ((Tag.BLEND_CLIPPING_ELEMENTS, "clbl"), (Tag.BLEND_INTERIOR_ELEMENTS, "infx")):
        value = blocks.get_data(tag) if blocks else None
        if value is not None:
            fields[name] = int(bool(value))
    ranges = record.blending_ranges
    if ranges is not None and ranges.composite_ranges is not None:
        values = []
        for pair in [ranges.composite_ranges] + list(ranges.channel_ranges or [])[:3]:
            for black_white in pair:
                for v in black_white:
                    values += [v & 0xFF, v >> 8]
        default = [0, 0, 255, 255] * (len(values) // 4)
        if values != default:
            fields["blendif"] = ",".join(map(str, values))
    fill = [FILL_KEYS[k] for k in keys if k in FILL_KEYS]
    if fill:
        fields["fill"] = fill[0]
        if b"SoCo" in keys:
            color = rgb(blocks.get_data(Tag.SOLID_COLOR_SHEET_SETTING))
            if color:
                fields["color"] = ",".join("%.6f" % c for c in color)
    adjustments = [k for k in keys if k in ADJUSTMENT_KEYS]
    if adjustments:
        fields["adjustment"] = key_text(adjustments[0])
    for tag in (Tag.VECTOR_MASK_SETTING1, Tag.VECTOR_MASK_SETTING2):
        vector = blocks.get_data(tag) if blocks else None
        if vector is not None:
            out = io.BytesIO()
            vector.write(out)
            data = out.getvalue()
            fields["vmask"] = data[8:].hex()
            fields["vmaskflags"] = str(int.from_bytes(data[4:8], "big"))
            break
    mask = record.mask_data
    if mask is not None and mask.parameters is not None:
        p = mask.parameters
        for name, value in (("maskdensity", p.user_mask_density), ("maskfeather", p.user_mask_feather),
                            ("vmaskdensity", p.vector_mask_density),
                            ("vmaskfeather", p.vector_mask_feather)):
            if value is not None:
                fields[name] = "%g" % value
    if layer is not None and layer.has_effects():
        overlays, others = [], []
        for effect in layer.effects:
            name = type(effect).__name__
            if name == "ColorOverlay":
                color = [float(effect.color[k]) / 255.0 for k in (b"Rd  ", b"Grn ", b"Bl  ")]
                blend = EFFECT_BLEND_KEYS.get(effect.blend_mode, "norm").replace(" ", "_")
                overlays.append("%d:%s:%g:%s" % (effect.enabled, blend, effect.opacity / 100.0,
                                                  ":".join("%.6f" % c for c in color)))
            elif effect.enabled:
                others.append(EFFECT_KINDS.get(name, "other"))
        if overlays:
            fields["overlays"] = ";".join(overlays)
        if others and layer.effects.enabled:
            fields["othereffects"] = ",".join(others)
        if not layer.effects.enabled:
            fields.pop("overlays", None)
    if b"lnkD" in keys or b"SoLd" in keys or b"SoLE" in keys or b"PlLd" in keys:
        fields["smart"] = 1
    if b"TySh" in keys:
        fields["text"] = 1
    for tag in (Tag.ARTBOARD_DATA1, Tag.ARTBOARD_DATA2, Tag.ARTBOARD_DATA3):
        board = blocks.get_data(tag) if blocks else None
        if board is None:
            continue
        rect = board.get(b"artboardRect")
        kind = int(board.get(b"artboardBackgroundType", 1))
        color = {1: [1.0, 1.0, 1.0], 2: [0.0, 0.0, 0.0]}.get(kind) or rgb(board) or [1.0] * 3
        fields["artboard"] = "%d,%d,%d,%d,%d,%s" % (
            rect[b"Left"], rect[b"Top "], rect[b"Rght"], rect[b"Btom"], int(kind == 3),
            ",".join("%.6f" % c for c in color))
        break
    return fields


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for name in sorted(os.listdir(corpus)):
        if not name.endswith(".psd"):
            continue
        try:
            psd = PSDImage.open(os.path.join(corpus, name))
        except Exception:
            continue
        by_record = {id(layer._record): layer for layer in psd.descendants()}
        records = psd._record.layer_and_mask_information.layer_info
        records = records.layer_records if records is not None else None
        records = records or []
        alpha = get_transparency_index(psd) % psd.channels if has_transparency(psd) else -1
        lines = ["merged channels=%d alpha=%d" % (psd.channels, alpha)]
        for index, record in enumerate(records):
            fields = layer_fields(record, by_record.get(id(record)), psd)
            lines.append("layer %d %s" % (index, " ".join("%s=%s" % kv for kv in fields.items())))
        with open(os.path.join(out, name[:-4] + ".extras"), "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
