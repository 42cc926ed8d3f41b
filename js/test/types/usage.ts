// The package's types as a TypeScript program uses them: compiled (not
// run) by scripts/test-js.sh with tsc --strict, so that a declaration that
// drifts from the API, or an API the types leave out, fails there.
import * as zqpsd from '../../src/index.js';

export async function example(bytes: ArrayBuffer, file: Blob): Promise<Uint8Array> {
    const doc: zqpsd.Document = await zqpsd.open(bytes);
    const other = await zqpsd.open(file);
    other.close();
    const size: [number, number, zqpsd.ColorMode, number, number] =
        [doc.width, doc.height, doc.mode, doc.depth, doc.version];
    void size;
    for (const channel of doc.channels) {
        const plane: zqpsd.Samples = doc.plane(channel.index);
        void [channel.kind, channel.name, plane.length];
    }
    for (const layer of doc.descendants()) {
        const kind: zqpsd.LayerKind = layer.kind;
        const rgba: zqpsd.RgbaPixels = layer.rgba({ applyMask: false });
        const image = new ImageData(rgba, Math.max(1, layer.width));
        const mask: zqpsd.LayerMask | null = layer.mask();
        const samples: zqpsd.Samples = layer.native();
        void [kind, image, mask?.data.length, layer.parent?.name, layer.children?.length,
            layer.blendMode, layer.bounds.right, layer.extent.left, samples.length, layer.isGroup,
            layer.plane(-1).length];
        layer.name = `${layer.name} 2`;
        layer.hidden = !layer.visible;
        layer.blendMode = 'screen';
        if (!layer.isGroup) layer.setPixels(image, { left: 1 });
    }
    const into = new Uint8ClampedArray(doc.width * doc.height * 4);
    doc.composite({ into, stored: true });
    const merged: zqpsd.Samples = doc.compositeNative({ into: new Float32Array(4) });
    void merged;
    const saved: Uint8Array = doc.save({ tree: [...doc.tree, { name: 'new', width: 1, height: 1,
        rgba: new Uint8Array(4), clipping: true, fillOpacity: 9,
        mask: { left: 0, top: 0, width: 1, height: 1, data: new Uint8Array(1), defaultColor: 255 } }] });
    void saved;
    const rendered: zqpsd.RgbaPixels = doc.render({ area: { left: 0, top: 0, width: 2, height: 2 } });
    void [rendered, doc.renderNotDrawn, doc.edited(), doc.layers[0]?.render({ into }),
        doc.renderView().length, doc.composite({ renderPlaceholder: true })];
    try {
        doc.render();
    } catch (error) {
        if (error instanceof zqpsd.ZqpsdError) console.log(error.status, error.reason, error.statusText);
    }
    doc.close();
    const loaded: zqpsd.Zqpsd = await zqpsd.init({ wasm: new URL('zqpsd.wasm', 'file:///') });
    void loaded.version;
    return zqpsd.write({
        width: 4, height: 4, alphaAsMask: false,
        layers: [
            { name: 'a', imageData: { width: 4, height: 4, data: into.subarray(0, 64) } },
            { name: 'g', blendMode: 'pass through', children: [
                { name: 'b', left: 1, top: 1, width: 2, height: 2, rgba: new Uint8Array(16), opacity: 128 },
            ] },
        ],
    });
}
