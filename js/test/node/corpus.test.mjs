// Every corpus file reads in the WebAssembly build as in the native
// library: the same refusals, format, channels, tree, names, flags, bounds,
// kinds and extents, and every pixel of every layer, mask, merged image and
// render, as RGBA and as native samples. The kinds' names, the extents, the colour
// mode and the depth are psd-tools' too, where psd-tools reads the layer as
// the library does.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import * as zqpsd from '../../src/index.js';
import { corpusFiles, firstDifference, JS_DIR, NATIVE_DUMP, nativeDump, rect, tempDir } from '../support.mjs';

const files = corpusFiles();
const skip = files.length === 0 ? 'no corpus' : NATIVE_DUMP === null ? 'no ZQPSD_NATIVE_DUMP' : false;
const scratch = tempDir();
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// psd-tools' modes, depths and layers of every file, read in one run.
function psdTools()
{
    const done = spawnSync('/usr/bin/python3', [path.join(JS_DIR, 'test/node/psd_tools_kinds.py'),
        ...files], { encoding: 'utf8', maxBuffer: 1 << 26 });
    if (done.status !== 0) return null;
    return new Map(done.stdout.trim().split('\n').map((line) => {
        const entry = JSON.parse(line);
        return [entry.file, entry];
    }));
}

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

function sameBytes(read, status, file, what)
{
    let data = null;
    assert.equal(statusOf(() => { data = read(); }), status, `${what}: status`);
    if (status !== 0) return;
    const difference = firstDifference(new Uint8Array(data.buffer, data.byteOffset, data.byteLength),
        fs.readFileSync(file));
    assert.equal(difference, null, `${what}: ${difference}`);
}

test('corpus files read as the native library and psd-tools read them', { skip }, async (t) => {
    const peer = psdTools();
    let opened = 0;
    for (const file of files) {
        await t.test(path.basename(file), async () => {
            const out = fs.mkdtempSync(path.join(scratch, 'doc-'));
            const expected = nativeDump(file, out);
            let doc;
            const status = await zqpsd.openFile(file).then((d) => { doc = d; return 0; },
                (error) => error.status ?? Promise.reject(error));
            assert.equal(status, expected.open, 'open status');
            if (status !== 0) return;
            opened += 1;
            try {
                const at = (name) => path.join(out, name);
                const { bytesPerSample, colorChannels, compositeHasAlpha, extraChannels,
                    hasIccProfile, version, depth } = doc.format;
                assert.deepEqual([doc.width, doc.height, doc.hasRealComposite, doc.version, doc.depth,
                    { version, depth, bytesPerSample, colorChannels, compositeHasAlpha: +compositeHasAlpha,
                        extraChannels, hasIccProfile: +hasIccProfile }],
                [expected.width, expected.height, expected.hasRealComposite === 1, expected.version,
                    expected.depth, { version: expected.version, depth: expected.depth,
                        bytesPerSample: expected.bytesPerSample, colorChannels: expected.colorChannels,
                        compositeHasAlpha: expected.compositeHasAlpha,
                        extraChannels: expected.extraChannels, hasIccProfile: expected.hasIccProfile }]);
                assert.deepEqual(doc.channels.map((c) => c.name), expected.channels);
                assert.equal(doc.channelCount, expected.channels.length);

                const records = expected.layers.filter((l) => l.kind !== 2);
                assert.deepEqual(doc.layers.map((l) => ({
                    index: l.index, kind: l.isGroup ? 1 : 0, parent: l.parent?.index ?? -1,
                    name: l.name, bounds: rect(l.bounds), visible: +l.visible, opacity: l.opacity,
                    fillOpacity: l.fillOpacity, clipping: +l.clipping, blendKey: l.blendKey,
                    hasMask: +l.hasMask, maskEnabled: +l.maskEnabled,
                    maskDefaultColor: l.maskDefaultColor, maskBounds: rect(l.maskBounds),
                    groupId: l.groupId, kindKey: l.kindKey, extent: rect(l.extent),
                    hasTransparency: +l.hasTransparency, samples: l.samples,
                })), records.map(({ pixels, mask, native, plane0, content, ...info }) => info));

                const theirs = peer?.get(file);
                if (theirs && !theirs.error) {
                    assert.deepEqual([doc.mode, doc.depth], [theirs.mode, theirs.depth], 'psd-tools: mode');
                    // Where psd-tools reads a layer its own way (see
                    // psd_tools_kinds.py), its kind or its extent is not compared.
                    assert.deepEqual([...doc.descendants()].map((l, k) => {
                        const quirk = theirs.layers[k]?.[3];
                        return [l.name, quirk === 'divider' ? null : l.kind,
                            quirk ? null : rect(l.extent)];
                    }), theirs.layers.map(([name, kind, bbox, quirk]) => [name.replace(/\0+$/, ''),
                        quirk === 'divider' ? null : kind, quirk ? null : bbox]),
                    'psd-tools: kinds and extents');
                }

                sameBytes(() => doc.composite(), expected.composite, at('composite.rgba'), 'composite');
                sameBytes(() => doc.composite({ stored: true }), expected.compositeStored,
                    at('composite-stored.rgba'), 'stored composite');
                sameBytes(() => doc.render(), expected.render, at('render.rgba'), 'render');
                assert.equal(doc.renderNotDrawn, expected.notDrawn, 'layers not drawn');
                sameBytes(() => doc.compositeNative(), expected.compositeNative, at('composite.native'),
                    'native composite');
                for (const [k, planeStatus] of expected.planes.entries()) {
                    sameBytes(() => doc.plane(k), planeStatus, at(`plane-${k}.native`), `plane ${k}`);
                }
                for (const [k, layer] of doc.layers.entries()) {
                    const record = records[k];
                    if (record.kind !== 0) continue;
                    const n = layer.index;
                    sameBytes(() => layer.rgba(), record.pixels, at(`layer-${n}.rgba`), `layer ${n}`);
                    sameBytes(() => layer.native(), record.native, at(`layer-${n}.native`),
                        `layer ${n} native`);
                    sameBytes(() => layer.plane(0), record.plane0, at(`layer-${n}-plane0.native`),
                        `layer ${n} plane 0`);
                    if (record.hasMask) {
                        sameBytes(() => layer.mask().data, record.mask, at(`mask-${n}.gray`),
                            `mask ${n}`);
                    }
                }
            } finally {
                doc.close();
                fs.rmSync(out, { recursive: true, force: true });
            }
        });
    }
    // Every file of the corpus opens now.
    assert.equal(opened, files.length, 'files opened');
});
