"""Every real-world file the package opens reads as psd-tools reads it: the
tree, names, kinds (psd-tools' own names), bounds, flags, blend modes,
masks, every pixel layer's native samples (and its RGBA for RGB 8-bit
documents) and the merged image. Files the package refuses must be ones
psd-tools cannot open either."""
import logging
import warnings

import numpy as np
import pytest

import zqpsd
from conftest import corpus_files

psd_tools = pytest.importorskip("psd_tools")
from psd_tools.api.numpy_io import has_transparency  # noqa: E402
from psd_tools.constants import SectionDivider, Tag  # noqa: E402
logging.getLogger("psd_tools").setLevel(logging.CRITICAL)

FILES = corpus_files()
if not FILES:
    pytest.skip("no corpus at ../shared/corpus", allow_module_level=True)


def peer_tree(psd):
    """psd-tools' layers, depth first, bottom first, without listing clipped
    layers twice."""
    return list(psd.descendants(include_clip=False))


def peer_pixels(layer):
    """psd-tools' stored colour and transparency, as RGBA bytes."""
    data = layer.numpy()
    if data is None:
        return None
    data = np.rint(data * 255).astype(np.uint8)
    if data.shape[2] == 3:
        data = np.concatenate([data, np.full(data.shape[:2] + (1,), 255, np.uint8)], axis=2)
    return data


def as_peer_floats(samples, depth):
    """Native samples as psd-tools' numpy() gives them: 8-bit v / 255,
    16-bit v / 65535 (float32), 32-bit and 1-bit unchanged."""
    floats = samples.astype(np.float32)
    if depth in (8, 16):
        floats /= np.float32(255 if depth == 8 else 65535)
    return floats


def stops_at_divider(layer, ours):
    """psd-tools decides a layer with a section divider of type 0 ("any
    other layer") no further and calls it pixels; the library goes on to the
    blocks that say what it is (a placed smart object, say)."""
    divider = layer._record.tagged_blocks.get_data(Tag.SECTION_DIVIDER_SETTING)
    return layer.kind == "pixel" and ours != "pixel" and divider is not None and (
        divider.kind == SectionDivider.OTHER)


def open_both(path):
    try:
        doc = zqpsd.open(path)
    except zqpsd.Error as error:
        # Refused: psd-tools must not read it either.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            with pytest.raises(Exception):
                psd_tools.PSDImage.open(path)
        pytest.skip(f"refused with {error.status}")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            psd = psd_tools.PSDImage.open(path)
        except Exception as error:  # psd-tools cannot read it; nothing to compare
            doc.close()
            pytest.skip(f"psd-tools cannot open it: {error}")
    return doc, psd


@pytest.mark.parametrize("path", FILES, ids=[p.name for p in FILES])
def test_document_reads_as_psd_tools_reads_it(path):
    doc, psd = open_both(path)
    with doc:
        assert (doc.width, doc.height) == (psd.width, psd.height)
        assert doc.has_real_composite == psd.has_preview()
        ours = list(doc.descendants())
        theirs = peer_tree(psd)
        assert len(ours) == len(theirs)
        assert len(doc.layers) == len(theirs)
        for a, b in zip(ours, theirs):
            where = f"{path.name} layer {a.index} {a.name!r}"
            assert a.name == b.name.rstrip("\0"), where
            assert a.kind == b.kind or stops_at_divider(b, a.kind), where
            assert isinstance(a, zqpsd.Group) == b.is_group(), where
            parent = b.parent if b.parent is not psd else None
            assert (a.parent.name if a.parent else None) == (
                parent.name.rstrip("\0") if parent else None), where
            assert a.visible == b.visible, where
            assert a.opacity == b.opacity, where
            assert a.blend_mode.encode("latin-1") == b.blend_mode.value, where
            assert a.has_mask == b.has_mask(), where
            assert a.clipping == bool(b._record.clipping), where
            if isinstance(a, zqpsd.Group):
                continue
            record = b._record
            assert a.bounds == (record.left, record.top, record.right, record.bottom), where
            theirs = b.numpy()
            native = a.numpy(native=True)
            assert native.shape[:2] == (a.height, a.width), where
            # psd-tools leaves out channels that store nothing.
            if theirs is not None and theirs.shape == native.shape:
                assert np.array_equal(as_peer_floats(native, doc.depth), theirs), where
            if (doc.mode, doc.depth) != ("rgb", 8):
                continue
            want = peer_pixels(b)
            got = a.numpy(apply_mask=False)
            if want is None:
                continue
            assert got.shape == want.shape, where
            assert np.array_equal(got, want), where


@pytest.mark.parametrize("path", FILES, ids=[p.name for p in FILES])
def test_masks_and_composite_read_as_psd_tools_reads_them(path):
    doc, psd = open_both(path)
    with doc:
        for a, b in zip(doc.layers, peer_tree(psd)):
            where = f"{path.name} layer {a.index} {a.name!r}"
            if not a.has_mask or b.mask is None or b.mask._has_real():
                continue
            mask = b.mask
            if mask.width <= 0 or mask.height <= 0:
                continue
            assert a.mask_bounds == (mask.left, mask.top, mask.right, mask.bottom), where
            assert a.mask_default_color == mask.background_color, where
            assert a.mask_enabled == (not mask.disabled), where
            want = b.numpy("mask")
            if want is None:
                continue
            want = np.rint(want[:, :, 0] * 255).astype(np.uint8)
            assert np.array_equal(a.mask(), want), where
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                theirs = psd.numpy()
            except ValueError:  # psd-tools cannot decode its merged image
                return
        native = doc.composite(native=True)
        # Stored samples equal psd-tools' where it has taken no white out.
        if theirs.shape == native.shape and not has_transparency(psd):
            assert np.array_equal(as_peer_floats(native, doc.depth), theirs), path.name
        if (doc.mode, doc.depth) != ("rgb", 8):
            return
        # psd-tools' composite takes the white out of the stored colour; where
        # alpha is 255 nothing was blended and the colours must match.
        stored = doc.composite()
        theirs = np.rint(theirs * 255).astype(np.uint8)
        opaque = stored[:, :, 3] == 255
        assert np.array_equal(stored[:, :, :3][opaque], theirs[:, :, :3][opaque]), path.name
        if theirs.shape[2] == 4:
            assert np.array_equal(stored[:, :, 3], theirs[:, :, 3]), path.name
