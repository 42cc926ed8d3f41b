"""Documents written from arrays read back with the same tree, names,
flags and pixels in the package itself, in psd-tools and in ag-psd; the
merged image the library flattens is the layers blended as the format's
readers expect; writes are atomic."""
import os
import warnings

import numpy as np
import pytest

import zqpsd
from zqpsd import Group, PixelLayer

psd_tools = pytest.importorskip("psd_tools")

AGPSD_BLEND = {"norm": "normal", "mul ": "multiply", "scrn": "screen", "pass": "pass through"}


def image(rng, height, width, opaque=False):
    data = rng.integers(0, 256, (height, width, 4), dtype=np.uint8)
    if opaque:
        data[:, :, 3] = 255
    else:
        # Fully transparent, fully opaque and everything between.
        data[: height // 3, :, 3] = 0
        data[height // 3: 2 * height // 3, :, 3] = 255
    return data


def scene():
    rng = np.random.default_rng(13)
    return (80, 60), [
        PixelLayer("Hintergrund", image(rng, 60, 80, opaque=True)),
        Group("Grün-Kreis", [
            PixelLayer("日本語のレイヤー", image(rng, 30, 40), left=-5, top=10, blend_mode="mul ",
                       opacity=200),
            Group("Nested ✓", [PixelLayer("emoji 🎨", image(rng, 20, 25), left=30, top=20)],
                  opacity=128, blend_mode="norm"),
            Group("Empty", [], visible=False),
        ]),
        PixelLayer("Hidden", image(rng, 15, 15), left=10, top=10, visible=False),
        PixelLayer("Café screen", image(rng, 30, 40), left=50, top=40, blend_mode="scrn"),
        PixelLayer("", None, left=5, top=5),
    ]


def flat(nodes):
    """The source nodes depth first, bottom first, as the readers list them."""
    for node in nodes:
        yield node
        if isinstance(node, Group):
            yield from flat(node.children)


def source_pixels(node):
    if node.image is None:
        return np.zeros((0, 0, 4), np.uint8)
    return node.image


def source_bounds(node):
    h, w = (0, 0) if node.image is None else node.image.shape[:2]
    return (node.left, node.top, node.left + w, node.top + h)


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    path = tmp_path_factory.mktemp("write") / "scene.psd"
    size, layers = scene()
    zqpsd.write(path, size, layers)
    return path, size, layers


def test_the_package_reads_back_what_it_wrote(written):
    path, size, layers = written
    with zqpsd.open(path) as doc:
        assert (doc.width, doc.height) == size
        assert doc.has_real_composite
        assert [n.name for n in doc.tree] == [n.name for n in layers]
        got = list(doc.descendants())
        want = list(flat(layers))
        assert len(got) == len(want) == len(doc.layers)
        for a, w in zip(got, want):
            assert (a.name, a.kind, a.visible, a.opacity) == (w.name, w.kind, w.visible,
                                                                w.opacity)
            assert a.blend_mode == w.blend_mode
            assert not a.has_mask
            if w.kind == "pixel":
                assert a.bounds == source_bounds(w)
                assert np.array_equal(a.numpy(), source_pixels(w)), a.name
        nested = doc.tree[1].children[1]
        assert nested.parent is doc.tree[1] and nested.children[0].parent is nested


def peer_name(name):
    """psd-tools gives each UTF-16 unit as a character: a character beyond
    the basic plane comes as its two surrogates."""
    return name.encode("utf-16-le", "surrogatepass").decode("utf-16-le")


def test_psd_tools_reads_the_tree_names_and_pixels(written):
    path, _, layers = written
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        psd = psd_tools.PSDImage.open(path)
    assert [peer_name(layer.name) for layer in psd] == [n.name for n in layers]
    theirs = list(psd.descendants())
    want = list(flat(layers))
    assert len(theirs) == len(want)
    for b, w in zip(theirs, want):
        assert peer_name(b.name) == w.name
        assert b.is_group() == (w.kind == "group"), w.name
        assert (b.visible, b.opacity) == (w.visible, w.opacity), w.name
        assert b.blend_mode.value == w.blend_mode.encode(), w.name
        # The Pascal name as the format's readers take it: Mac Roman, '?'
        # for what it cannot hold.
        pascal = "".join(c if c.encode("mac_roman", "replace") != b"?" else "?" for c in w.name)
        if w.kind == "pixel":
            assert b._record.name == pascal
            assert (b._record.left, b._record.top, b._record.right,
                    b._record.bottom) == source_bounds(w)
            if w.image is not None:
                assert np.array_equal(np.rint(b.numpy() * 255).astype(np.uint8), w.image), w.name
        else:
            assert b._record.name == pascal


def test_agpsd_reads_the_tree_names_and_pixels(written, agpsd, tmp_path):
    path, _, layers = written
    tree = agpsd(path, tmp_path)

    def check(got, want):
        assert [g["name"] for g in got] == [w.name for w in want]
        for g, w in zip(got, want):
            assert g["kind"] == w.kind, w.name
            assert (g["visible"], g["opacity"]) == (w.visible, w.opacity), w.name
            assert g["blend"] == AGPSD_BLEND[w.blend_mode], w.name
            if w.kind == "group":
                check(g["children"], w.children)
            elif w.image is not None:
                assert tuple(g["bounds"]) == source_bounds(w)
                pixels = np.fromfile(tmp_path / g["pixels"], np.uint8).reshape(w.image.shape)
                assert np.array_equal(pixels, w.image), w.name

    check(tree["children"], layers)


BLEND = {
    "norm": lambda cb, cs: cs,
    "mul ": lambda cb, cs: cb * cs,
    "scrn": lambda cb, cs: cb + cs - cb * cs,
}


def reference_flatten(size, layers):
    """The layers rendered in floating point: normal, multiply and screen
    blending with opacity (the colour blended with the backdrop as far as
    the backdrop is there), a group with an opacity below 255 drawn as one
    image, pass-through groups into the canvas, hidden ones left out."""
    width, height = size

    def draw(canvas, nodes):
        for node in nodes:
            if not node.visible:
                continue
            if isinstance(node, Group):
                if node.opacity == 255:
                    draw(canvas, node.children)
                else:
                    inner = np.zeros((height, width, 4))
                    draw(inner, node.children)
                    over(canvas, inner, 0, 0, node.opacity / 255, "norm")
            elif node.image is not None:
                over(canvas, node.image / 255.0, node.left, node.top, node.opacity / 255,
                     node.blend_mode)

    def over(canvas, src, left, top, opacity, mode):
        h, w = src.shape[:2]
        x0, y0 = max(left, 0), max(top, 0)
        x1, y1 = min(left + w, width), min(top + h, height)
        if x0 >= x1 or y0 >= y1:
            return
        s = src[y0 - top:y1 - top, x0 - left:x1 - left]
        d = canvas[y0:y1, x0:x1]
        sa = s[:, :, 3:] * opacity
        da = d[:, :, 3:]
        cs = (1 - da) * s[:, :, :3] + da * BLEND[mode](d[:, :, :3], s[:, :, :3])
        out = sa + da * (1 - sa)
        colour = np.where(out > 0, (cs * sa + d[:, :, :3] * da * (1 - sa)) /
                          np.maximum(out, 1e-12), 0)
        d[:, :, :3] = colour
        d[:, :, 3:] = out

    canvas = np.zeros((height, width, 4))
    draw(canvas, layers)
    return canvas * 255


def test_the_flattened_merged_image_is_the_layers_rendered(written):
    path, size, layers = written
    with zqpsd.open(path) as doc:
        merged = doc.composite().astype(np.int32)
    want = reference_flatten(size, layers)
    assert np.abs(merged - want).max() <= 3


def test_a_given_merged_image_is_matted_and_psd_tools_takes_the_white_out(tmp_path):
    rng = np.random.default_rng(5)
    composite = image(rng, 20, 30)
    path = tmp_path / "given.psd"
    zqpsd.write(path, (30, 20), [PixelLayer("only", composite)], composite=composite)
    with zqpsd.open(path) as doc:
        stored = doc.composite(native=True).astype(np.int32)  # the bytes as stored
    a = composite[:, :, 3:].astype(np.int32)
    matted = (composite[:, :, :3].astype(np.int32) * a + 255 * (255 - a) + 127) // 255
    assert np.array_equal(stored[:, :, :3], matted)
    assert np.array_equal(stored[:, :, 3], composite[:, :, 3])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        theirs = np.rint(psd_tools.PSDImage.open(path).numpy() * 255)
    opaque = composite[:, :, 3] == 255
    assert np.array_equal(theirs[opaque][:, :3], composite[opaque][:, :3])


def test_writes_replace_the_file_atomically_and_failures_leave_nothing(tmp_path):
    path = tmp_path / "doc.psd"
    path.write_bytes(b"old")
    zqpsd.write(path, (4, 4), [PixelLayer("a", np.full((4, 4, 4), 200, np.uint8))])
    assert os.listdir(tmp_path) == ["doc.psd"]
    with zqpsd.open(path) as doc:
        assert doc.layers[0].name == "a"

    # A layer the document cannot take fails the write; the old file stays.
    before = path.read_bytes()
    with pytest.raises(zqpsd.Error) as error:
        zqpsd.write(path, (4, 4), [PixelLayer("bad", np.zeros((4, 4, 4), np.uint8),
                                              opacity=300)])
    assert error.value.status == 320
    with pytest.raises(zqpsd.Error) as error:
        zqpsd.write(tmp_path / "missing" / "doc.psd", (4, 4), [])
    assert error.value.status == 100
    assert path.read_bytes() == before and os.listdir(tmp_path) == ["doc.psd"]


def test_documents_open_from_bytes_and_close_with_their_block(written):
    path, _, layers = written
    data = path.read_bytes()
    with zqpsd.open(data) as doc:
        pixels = doc.layers[0].numpy()
        assert np.array_equal(pixels, layers[0].image)
        layer = doc.layers[0]
    with pytest.raises(ValueError):
        layer.numpy()
    with pytest.raises(zqpsd.Error) as error:
        zqpsd.open(b"8BPS" + bytes(10))
    assert error.value.status == 305  # version 0: not a PSD
    with pytest.raises(zqpsd.Error) as error:
        zqpsd.open(b"")
    assert error.value.status == 100
