// Saving an opened document: unedited, it reads back as it was, with every
// block of every layer; edited (renamed, hidden, opacities, blend modes,
// reordered, removed, new pixels, new layers, layers of another document),
// the package, ag-psd and psd-tools read the edits, and what was not edited
// stays; what cannot be saved is refused.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { initializeCanvas, readPsd } from 'ag-psd';
import * as zqpsd from '../../src/index.js';
import { corpusDir, JS_DIR, rect, sha256, tempDir } from '../support.mjs';

initializeCanvas(() => { throw new Error('no canvas in these tests'); },
    (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }));

const dir = tempDir();
after(() => fs.rmSync(dir, { recursive: true, force: true }));

function seeded(width, height, seed)
{
    return Uint8ClampedArray.from({ length: 4 * width * height },
        (_, i) => (i % 4 === 3 ? 255 - ((i >> 2) % width) * 9 : (i * 31 + seed * 17) & 255));
}

// psd-tools' layers, depth first: name and the keys of its tagged blocks.
function psdToolsBlocks(file)
{
    const script = `
import json, logging, sys, psd_tools
logging.disable(logging.CRITICAL)
psd = psd_tools.PSDImage.open(sys.argv[1])
print(json.dumps([[l.name, sorted(k.value.decode('latin-1') for k in l.tagged_blocks.keys())]
                  for l in psd.descendants(include_clip=False)]))`;
    const done = spawnSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' });
    assert.equal(done.status, 0, done.stderr);
    return JSON.parse(done.stdout);
}

function psdToolsTree(file)
{
    const done = spawnSync('/usr/bin/python3', [path.join(JS_DIR, 'test/node/psd_tools_tree.py'), file],
        { encoding: 'utf8' });
    assert.equal(done.status, 0, done.stderr);
    const out = [];
    const walk = (nodes, depth) => nodes.forEach((n) => {
        out.push([n.name, depth, n.visible, n.opacity, n.blend, n.clipping, n.fillOpacity ?? 255,
            n.bounds ?? null, n.sha256 ?? null]);
        if (n.children) walk(n.children, depth + 1);
    });
    walk(JSON.parse(done.stdout).children, 0);
    return out;
}

// What the package reads of a document: every layer's record and pixels.
function summary(doc)
{
    return {
        size: [doc.width, doc.height, doc.mode, doc.depth, doc.channelCount],
        composite: sha256(doc.composite()),
        layers: doc.layers.map((l) => ({
            name: l.name, kind: l.kind, kindKey: l.kindKey, parent: l.parent?.name ?? null,
            bounds: rect(l.bounds), extent: rect(l.extent), visible: l.visible, opacity: l.opacity,
            fillOpacity: l.fillOpacity, blendKey: l.blendKey, clipping: l.clipping,
            groupId: l.groupId, mask: l.hasMask ? [rect(l.maskBounds), sha256(l.mask().data)] : null,
            pixels: l.isGroup ? null : sha256(l.native()),
        })),
    };
}

const KEPT = ['test_read-write_text_src.psd', 'test_read-write_smart_src.psd',
    'test_read-write_effects_src.psd', 'test_layer-mask_src.psd', 'test_read_cmyk_src.psd',
    'test_read_16bits_src.psd', 'test_read-write_artboards_src.psd'];

test('an unedited document saves back as it was, every block of every layer kept', {
    skip: corpusDir() ? false : 'no corpus',
}, async (t) => {
    for (const name of KEPT) {
        const file = path.join(corpusDir(), name);
        if (!fs.existsSync(file)) continue;
        await t.test(name, async () => {
            const doc = await zqpsd.openFile(file);
            const out = path.join(dir, `kept-${name}`);
            fs.writeFileSync(out, doc.save());
            const copy = await zqpsd.openFile(out);
            assert.deepEqual(summary(copy), summary(doc));
            assert.deepEqual(psdToolsBlocks(out), psdToolsBlocks(file));
            copy.close();
            doc.close();
        });
    }
});

// The document the edits start from: a background, a group of two layers
// (one with a user mask) and a layer on top.
async function scene()
{
    const maskData = Uint8Array.from({ length: 6 * 4 }, (_, i) => i * 10);
    return zqpsd.open(await zqpsd.write({ width: 24, height: 16, layers: [
        { name: 'Hintergrund', width: 24, height: 16, rgba: seeded(24, 16, 1) },
        { name: 'Gruppe', children: [
            { name: 'Maske', left: 2, top: 2, width: 10, height: 8, rgba: seeded(10, 8, 2),
                mask: { left: 3, top: 3, width: 6, height: 4, data: maskData, defaultColor: 255 } },
            { name: 'Zweite', left: 12, top: 4, width: 6, height: 6, rgba: seeded(6, 6, 3) },
        ] },
        { name: 'Oben', left: 0, top: 10, width: 8, height: 6, rgba: seeded(8, 6, 4) },
    ] }));
}

test('edits read back in the package, ag-psd and psd-tools; what was not edited stays', async () => {
    const doc = await scene();
    const [background, group, top] = doc.tree;
    const [masked, second] = group.children;
    const maskBefore = masked.mask();
    background.hidden = true;                        // hide
    top.name = 'Oben ✓ 上';                           // rename
    top.opacity = 100;
    top.fillOpacity = 40;
    top.blendMode = 'multiply';
    group.blendMode = 'screen';                      // a group's blend mode
    group.opacity = 180;
    second.clipping = true;
    masked.setPixels({ width: 5, height: 3, data: seeded(5, 3, 9) }, { left: 4, top: 5 });
    // Reordered: the top layer into the group, under the others; the
    // background removed; a new layer at the top and one in the group.
    doc.tree.splice(0, doc.tree.length, group,
        { name: 'Neu', left: 1, top: 1, width: 3, height: 3, rgba: seeded(3, 3, 5), opacity: 77 });
    group.children.splice(0, 2, top, second, masked,
        { name: 'Neu innen', width: 2, height: 2, rgba: seeded(2, 2, 6), clipping: true });
    const bytes = doc.save();
    const file = path.join(dir, 'edited.psd');
    fs.writeFileSync(file, bytes);

    // [name, depth, visible, opacity, blend key, clipping, fill opacity,
    //  bounds (null for a group), SHA-256 of the RGBA pixels]
    const want = [
        ['Gruppe', 0, true, 180, 'scrn', false, 255, null, null],
        ['Oben ✓ 上', 1, true, 100, 'mul ', false, 40, [0, 10, 8, 16], sha256(top.rgba())],
        ['Zweite', 1, true, 255, 'norm', true, 255, [12, 4, 18, 10], sha256(second.rgba())],
        ['Maske', 1, true, 255, 'norm', false, 255, [4, 5, 9, 8], null],
        ['Neu innen', 1, true, 255, 'norm', true, 255, [0, 0, 2, 2], sha256(seeded(2, 2, 6))],
        ['Neu', 0, true, 77, 'norm', false, 255, [1, 1, 4, 4], sha256(seeded(3, 3, 5))],
    ];
    const edited = await zqpsd.open(bytes);
    const ours = [...edited.descendants()].map((l) => [l.name, depthOf(l), l.visible, l.opacity,
        l.blendKey, l.clipping, l.fillOpacity, l.isGroup ? null : rect(l.bounds),
        l.isGroup ? null : sha256(l.rgba())]);
    const pixelsOfMasked = ours[3][8];
    assert.deepEqual(ours.map((r, k) => (k === 3 ? [...r.slice(0, 8), null] : r)), want);
    // The masked layer has its new pixels and keeps its mask.
    const maskedAfter = edited.layers.find((l) => l.name === 'Maske');
    assert.deepEqual(maskedAfter.rgba({ applyMask: false }), seeded(5, 3, 9));
    assert.deepEqual(maskedAfter.mask(), maskBefore);
    assert.notEqual(pixelsOfMasked, sha256(seeded(5, 3, 9)), 'the mask applies to the new pixels');

    const psd = readPsd(bytes, { useImageData: true, skipThumbnail: true });
    const agPsd = [];
    const walk = (nodes, depth) => nodes?.forEach((n) => {
        agPsd.push([n.name, depth, !n.hidden, Math.round((n.opacity ?? 1) * 255),
            zqpsd.blendModeKey(n.blendMode), n.clipping ?? false,
            Math.round((n.fillOpacity ?? 1) * 255)]);
        walk(n.children, depth + 1);
    });
    walk(psd.children, 0);
    assert.deepEqual(agPsd, want.map((r) => r.slice(0, 7)), 'ag-psd');

    const theirs = psdToolsTree(file);
    assert.deepEqual(theirs.map((r, k) => (k === 3 ? [...r.slice(0, 8), null] : r)),
        want.map((r) => [r[0].replace(/[^\u0000-\uffff]/gu, ''), ...r.slice(1)]), 'psd-tools');
    doc.close();
    edited.close();
});

function depthOf(layer)
{
    let depth = 0;
    for (let p = layer.parent; p; p = p.parent) depth++;
    return depth;
}

test('layers of another document are copied with their blocks; save takes a tree of its own', async () => {
    const doc = await scene();
    const other = await zqpsd.open(await zqpsd.write({ width: 24, height: 16, layers: [
        { name: 'Fremd', left: 5, top: 5, width: 4, height: 4, rgba: seeded(4, 4, 7), groupId: 3 },
    ] }));
    const [foreign] = other.layers;
    const saved = await zqpsd.open(doc.save({ tree: [foreign, doc.tree[1]] }));
    assert.deepEqual([...saved.descendants()].map((l) => l.name), ['Fremd', 'Gruppe', 'Maske', 'Zweite']);
    assert.deepEqual(saved.layers[0].rgba(), foreign.rgba());
    assert.equal(saved.layers[0].groupId, 3);
    // The document's own tree is untouched by a tree given to save.
    assert.equal(doc.tree.length, 3);
    // A given composite is stored.
    const composite = seeded(24, 16, 8).map((v, i) => (i % 4 === 3 ? 255 : v));
    assert.deepEqual((await zqpsd.open(doc.save({ composite }))).composite(), composite);
    doc.close();
    other.close();
});

test('what cannot be saved is refused', async () => {
    const doc = await scene();
    const [, group, top] = doc.tree;
    assert.throws(() => group.setPixels({ width: 1, height: 1, data: new Uint8Array(4) }), TypeError);
    assert.throws(() => { top.blendMode = 'glow'; }, TypeError);
    top.opacity = 300;
    assert.throws(() => doc.save(), /opacity/);
    top.opacity = 255;
    assert.throws(() => doc.save({ composite: new Uint8Array(8) }), (error) =>
        error instanceof zqpsd.ZqpsdError && error.status === 321);
    const closed = await scene();
    doc.tree.push(closed.layers[0]);
    closed.close();
    assert.throws(() => doc.save(), /closed/);
    doc.tree.pop();
    assert.equal((await zqpsd.open(doc.save())).layers.length, 5);
    doc.close();
    assert.throws(() => doc.save(), /closed/);

    // New pixels are RGBA 8-bit: a CMYK document refuses them.
    const cmyk = corpusDir() && path.join(corpusDir(), 'test_read_cmyk_src.psd');
    if (cmyk && fs.existsSync(cmyk)) {
        const d = await zqpsd.openFile(cmyk);
        d.tree.push({ name: 'rgb', width: 1, height: 1, rgba: new Uint8Array(4) });
        assert.throws(() => d.save(), (error) => error.status === 307 && /colour mode/.test(error.reason));
        d.tree.pop();
        const rgb = await scene();
        assert.throws(() => d.save({ tree: [rgb.layers[0]] }), (error) => error.status === 320);
        rgb.close();
        d.close();
    }
});
