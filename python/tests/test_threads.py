"""Threads reading different documents, and different layers of one
document, at once get exactly what one thread alone gets; decoding runs
with the GIL released, so they overlap."""
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import zqpsd
from zqpsd import PixelLayer


def make(path, seed, size=512, layers=6):
    rng = np.random.default_rng(seed)
    nodes = [PixelLayer(f"layer {k}", rng.integers(0, 256, (size, size, 4), dtype=np.uint8))
             for k in range(layers)]
    zqpsd.write(path, (size, size), nodes)


def read_all(doc):
    return [layer.numpy() for layer in doc.layers] + [doc.composite()]


def test_threads_read_documents_and_layers_at_once(tmp_path):
    paths = [tmp_path / f"doc{k}.psd" for k in range(4)]
    for k, path in enumerate(paths):
        make(path, k)
    alone = {}
    for path in paths:
        with zqpsd.open(path) as doc:
            alone[path] = read_all(doc)

    shared = zqpsd.open(paths[0])
    with ThreadPoolExecutor(8) as pool:
        # Many documents on many threads, opened and closed there.
        def whole(path):
            with zqpsd.open(path) as doc:
                return path, read_all(doc)

        for path, images in pool.map(whole, paths * 4):
            assert all(np.array_equal(a, b) for a, b in zip(images, alone[path]))
        # Many layers of one document.
        layers = shared.layers * 8
        for layer, pixels in zip(layers, pool.map(lambda l: l.numpy(), layers)):
            assert np.array_equal(pixels, alone[paths[0]][layer.index])
    shared.close()


def test_decoding_releases_the_gil(tmp_path):
    path = tmp_path / "big.psd"
    make(path, 1, size=2048, layers=1)
    with zqpsd.open(path) as doc:
        layer = doc.layers[0]
        worker = threading.Thread(target=lambda: [layer.numpy() for _ in range(3)])
        ticks = 0
        worker.start()
        # Held through a decode, the GIL would keep this loop from running
        # until the decode ends.
        while worker.is_alive():
            ticks += 1
        worker.join()
    assert ticks > 1000
