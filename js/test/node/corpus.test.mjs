// Every corpus file reads in the WebAssembly build as in the native
// library: the same refusals, tree, names, flags, bounds, and every pixel
// of every layer, mask and merged image.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import * as zqpsd from '../../src/index.js';
import { corpusFiles, firstDifference, NATIVE_DUMP, nativeDump, rect, tempDir } from '../support.mjs';

const files = corpusFiles();
const skip = files.length === 0 ? 'no corpus' : NATIVE_DUMP === null ? 'no ZQPSD_NATIVE_DUMP' : false;
const scratch = tempDir();
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// The status a read raises, or 0.
function statusOf(read)
{
    try {
        read();
        return 0;
    } catch (error) {
        if (!(error instanceof zqpsd.ZqpsdError)) throw error;
        return error.status;
    }
}

function samePixels(read, status, file, what)
{
    let pixels = null;
    assert.equal(statusOf(() => { pixels = read(); }), status, `${what}: status`);
    if (status !== 0) return;
    const difference = firstDifference(pixels, fs.readFileSync(file));
    assert.equal(difference, null, `${what}: ${difference}`);
}

test('corpus files read as the native library reads them', { skip }, async (t) => {
    for (const file of files) {
        await t.test(path.basename(file), async () => {
            const out = fs.mkdtempSync(path.join(scratch, 'doc-'));
            const expected = nativeDump(file, out);
            let doc;
            const opened = await zqpsd.openFile(file).then((d) => { doc = d; return 0; },
                (error) => error.status ?? Promise.reject(error));
            assert.equal(opened, expected.open, 'open status');
            if (opened !== 0) return;
            try {
                assert.deepEqual([doc.width, doc.height, doc.hasRealComposite],
                    [expected.width, expected.height, expected.hasRealComposite === 1]);
                const records = expected.layers.filter((l) => l.kind !== 2);
                assert.deepEqual(doc.layers.map((l) => ({
                    index: l.index, kind: l.kind === 'group' ? 1 : 0, parent: l.parent?.index ?? -1,
                    name: l.name, bounds: rect(l.bounds), visible: +l.visible, opacity: l.opacity,
                    fillOpacity: l.fillOpacity, clipping: +l.clipping, blendKey: l.blendKey,
                    hasMask: +l.hasMask, maskEnabled: +l.maskEnabled,
                    maskDefaultColor: l.maskDefaultColor, maskBounds: rect(l.maskBounds),
                    groupId: l.groupId,
                })), records.map(({ pixels, mask, ...info }) => info));
                samePixels(() => doc.composite(), expected.composite,
                    path.join(out, 'composite.rgba'), 'composite');
                for (const [k, layer] of doc.layers.entries()) {
                    const record = records[k];
                    if (record.kind !== 0) continue;
                    samePixels(() => layer.rgba(), record.pixels,
                        path.join(out, `layer-${layer.index}.rgba`), `layer ${layer.index}`);
                    if (record.hasMask) {
                        samePixels(() => layer.mask().data, record.mask,
                            path.join(out, `mask-${layer.index}.gray`), `mask ${layer.index}`);
                    }
                }
            } finally {
                doc.close();
                fs.rmSync(out, { recursive: true, force: true });
            }
        });
    }
});
