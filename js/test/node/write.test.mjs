// Documents the WebAssembly build writes read back with the same tree,
// names, flags and pixels in the package itself, in the native library, in
// ag-psd and in psd-tools; and the writer refuses what it cannot write.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { initializeCanvas, readPsd } from 'ag-psd';
import * as zqpsd from '../../src/index.js';
import { JS_DIR, NATIVE_DUMP, nativeDump, rect, sha256, tempDir } from '../support.mjs';

initializeCanvas(() => { throw new Error('no canvas in these tests'); },
    (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }));

// Seeded RGBA of width x height: colour from position and seed, alpha
// falling off towards the right unless opaque.
function pixels(width, height, seed, opaque = false)
{
    const data = new Uint8ClampedArray(width * height * 4);
    for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
            const i = 4 * (y * width + x);
            data[i] = (x * 37 + seed * 11) & 255;
            data[i + 1] = (y * 53 + seed * 29) & 255;
            data[i + 2] = (x * y + seed * 71) & 255;
            data[i + 3] = opaque ? 255 : Math.max(0, 255 - Math.floor((255 * x) / width));
        }
    }
    return data;
}

const WIDTH = 40;
const HEIGHT = 30;
// Bottom first: an opaque background, a group holding a layer and a hidden
// nested group (an empty layer and one reaching out of the canvas), and a
// hidden layer on top. Names in several scripts, one beyond the BMP.
const SCENE = [
    { name: 'Himmel', imageData: { width: WIDTH, height: HEIGHT, data: pixels(WIDTH, HEIGHT, 1, true) } },
    { name: 'Grün-Kreis', opacity: 200, children: [
        { name: 'Scheibe ✓', left: 5, top: 6, width: 12, height: 10, rgba: pixels(12, 10, 2),
            blendMode: 'multiply', opacity: 128 },
        { name: '内側', blendMode: 'normal', visible: false, children: [
            { name: 'Leer' },
            { name: 'Streifen', left: -3, top: 28, width: 8, height: 4, rgba: pixels(8, 4, 3),
                blendMode: 'scrn' },
        ] },
    ] },
    { name: 'Текст 😀', left: 30, top: 2, width: 6, height: 6, rgba: pixels(6, 6, 4),
        blendMode: 'lighten', visible: false },
];

// The scene as the readers should report it: depth first from the bottom,
// each group before its members, or in file order (fileOrder), where a
// group's record follows its members.
function expected(fileOrder = false, nodes = SCENE, parent = null, out = [])
{
    for (const node of nodes) {
        const group = Array.isArray(node.children);
        const image = node.imageData ?? node;
        const left = node.left ?? 0;
        const top = node.top ?? 0;
        const entry = {
            name: node.name, kind: group ? 'group' : 'pixel', parent,
            visible: node.visible !== false, opacity: node.opacity ?? 255,
            blendMode: node.blendMode === 'scrn' ? 'screen'
                : node.blendMode ?? (group ? 'pass through' : 'normal'),
            bounds: group ? [0, 0, 0, 0]
                : [left, top, left + (image.width ?? 0), top + (image.height ?? 0)],
            data: group ? null : image.rgba ?? image.data ?? null,
        };
        if (!fileOrder) out.push(entry);
        if (group) expected(fileOrder, node.children, node.name, out);
        if (fileOrder) out.push(entry);
    }
    return out;
}

let bytes;
let dir;
let file;
before(async () => {
    bytes = await zqpsd.write({ width: WIDTH, height: HEIGHT, layers: SCENE });
    dir = tempDir();
    file = path.join(dir, 'scene.psd');
    fs.writeFileSync(file, bytes);
});
after(() => fs.rmSync(dir, { recursive: true, force: true }));

test('the package reads back what it wrote', async () => {
    const doc = await zqpsd.open(bytes);
    const want = expected(true);
    assert.deepEqual(doc.layers.map((l) => ({
        name: l.name, kind: l.kind, parent: l.parent?.name ?? null, visible: l.visible,
        opacity: l.opacity, blendMode: l.blendMode,
        bounds: l.kind === 'group' ? [0, 0, 0, 0] : rect(l.bounds),
    })), want.map(({ data, ...info }) => info));
    assert.deepEqual(doc.tree.map((n) => n.name), SCENE.map((n) => n.name));
    assert.deepEqual([...doc.descendants()].map((n) => n.name), expected().map((n) => n.name));
    for (const [k, layer] of doc.layers.entries()) {
        if (want[k].data) assert.deepEqual(layer.rgba(), want[k].data, layer.name);
    }
    // Without a composite the library flattens the visible layers; the
    // opaque background shows through where the group's layer has alpha 0.
    const composite = doc.composite();
    const background = SCENE[0].imageData.data;
    const at = 4 * (0 * WIDTH + 39);
    assert.deepEqual(composite.subarray(at, at + 4), background.subarray(at, at + 4));
    doc.close();
});

test('the native library reads the tree, names, flags and pixels', { skip: NATIVE_DUMP === null }, () => {
    const out = path.join(dir, 'native');
    fs.mkdirSync(out);
    const dump = nativeDump(file, out);
    assert.equal(dump.open, 0);
    const records = dump.layers.filter((l) => l.kind !== 2);
    const byIndex = new Map(dump.layers.map((l) => [l.index, l]));
    const want = expected(true);
    assert.deepEqual(records.map((l) => ({
        name: l.name, kind: l.kind === 1 ? 'group' : 'pixel',
        parent: byIndex.get(l.parent)?.name ?? null, visible: l.visible === 1,
        opacity: l.opacity, blendKey: l.blendKey,
        bounds: l.kind === 1 ? [0, 0, 0, 0] : l.bounds,
    })), want.map(({ data, blendMode, ...info }) => ({
        ...info, blendKey: zqpsd.blendModeKey(blendMode),
    })));
    for (const [k, record] of records.entries()) {
        if (!want[k].data) continue;
        const theirs = fs.readFileSync(path.join(out, `layer-${record.index}.rgba`));
        assert.equal(sha256(theirs), sha256(want[k].data), record.name);
    }
});

test('ag-psd reads the tree, names, flags and pixels', () => {
    const psd = readPsd(bytes, { useImageData: true, skipThumbnail: true });
    const theirs = [];
    const walk = (nodes, parent) => {
        for (const node of nodes ?? []) {
            theirs.push({
                name: node.name, kind: node.children ? 'group' : 'pixel', parent,
                visible: !node.hidden, opacity: Math.round((node.opacity ?? 1) * 255),
                blendMode: node.blendMode,
                bounds: node.children ? [0, 0, 0, 0]
                    : [node.left ?? 0, node.top ?? 0, node.right ?? 0, node.bottom ?? 0],
                data: node.imageData?.data ?? null,
            });
            if (node.children) walk(node.children, node.name);
        }
    };
    walk(psd.children, null);
    const want = expected();
    assert.deepEqual(theirs.map(({ data, ...info }) => info), want.map(({ data, ...info }) => info));
    for (const [k, entry] of theirs.entries()) {
        if (want[k].data) assert.deepEqual(entry.data, want[k].data, entry.name);
    }
});

test('psd-tools reads the tree, names, flags and pixels', () => {
    const done = spawnSync('/usr/bin/python3', [path.join(JS_DIR, 'test/node/psd_tools_tree.py'), file],
        { encoding: 'utf8' });
    if (done.error || /No module named/.test(done.stderr)) {
        return test.skip?.('psd-tools is not installed');
    }
    assert.equal(done.status, 0, done.stderr);
    const tree = JSON.parse(done.stdout);
    const theirs = [];
    const walk = (nodes, parent) => {
        for (const node of nodes) {
            theirs.push({ ...node, parent });
            if (node.children) walk(node.children, node.name);
        }
    };
    walk(tree.children, null);
    const want = expected();
    // psd-tools gives each UTF-16 unit as a character.
    const units = (name) => [...name].flatMap((c) => c.length === 2 ? [...c.split('')] : [c]).join('');
    assert.deepEqual(theirs.map((n) => [units(n.name), n.kind, n.parent, n.visible, n.opacity,
        n.blend]), want.map((n) => [units(n.name), n.kind, n.parent, n.visible, n.opacity,
        zqpsd.blendModeKey(n.blendMode)]));
    for (const [k, node] of theirs.entries()) {
        if (!want[k].data) continue;
        assert.deepEqual(node.bounds, want[k].bounds, node.name);
        assert.equal(node.sha256, sha256(want[k].data), node.name);
    }
});

test('clipping, fill opacity and masks reach the native library, ag-psd and psd-tools', async () => {
    const maskBytes = (width, height, seed) => Uint8Array.from({ length: width * height },
        (_, i) => (i * 29 + seed * 7) & 255);
    const layerMask = { left: 2, top: 3, width: 5, height: 4, data: maskBytes(5, 4, 1),
        defaultColor: 255, enabled: false };
    const groupMask = { left: 0, top: 0, right: 3, bottom: 2, data: maskBytes(3, 2, 2) };
    const out = path.join(dir, 'extras.psd');
    fs.writeFileSync(out, await zqpsd.write({ width: 16, height: 12, layers: [
        { name: 'base', width: 16, height: 12, rgba: pixels(16, 12, 1, true) },
        { name: 'clipped', left: 1, top: 1, width: 8, height: 8, rgba: pixels(8, 8, 2),
            clipping: true, fillOpacity: 100, mask: layerMask },
        { name: 'group', clipping: false, fillOpacity: 50, mask: groupMask, children: [
            { name: 'inner', width: 4, height: 4, rgba: pixels(4, 4, 3) },
        ] },
    ] }));
    // [name, clipping, fill opacity, mask bounds, default colour, enabled, mask bytes]
    const want = [
        ['base', false, 255, null],
        ['clipped', true, 100, [2, 3, 7, 7], 255, false, sha256(layerMask.data)],
        ['group', false, 50, [0, 0, 3, 2], 0, true, sha256(groupMask.data)],
        ['inner', false, 255, null],
    ];
    const doc = await zqpsd.openFile(out);
    assert.deepEqual([...doc.descendants()].map((l) => {
        const m = l.mask();
        return [l.name, l.clipping, l.fillOpacity, ...(m ? [rect(m), m.defaultColor, m.enabled,
            sha256(m.data)] : [null])];
    }).sort(), [...want].sort());
    doc.close();

    if (NATIVE_DUMP !== null) {
        const native = path.join(dir, 'extras-native');
        fs.mkdirSync(native);
        const dump = nativeDump(out, native);
        const byName = new Map(dump.layers.map((l) => [l.name, l]));
        for (const [name, clipping, fill, bounds, defaultColor, enabled, digest] of want) {
            const l = byName.get(name);
            assert.deepEqual([l.clipping, l.fillOpacity, l.hasMask ? l.maskBounds : null],
                [+clipping, fill, bounds], `native: ${name}`);
            if (bounds) {
                assert.deepEqual([l.maskDefaultColor, l.maskEnabled], [defaultColor, +enabled]);
                if (l.kind === 0) {
                    assert.equal(sha256(fs.readFileSync(path.join(native, `mask-${l.index}.gray`))),
                        digest, `native: ${name}'s mask`);
                }
            }
        }
    }

    const psd = readPsd(fs.readFileSync(out), { useImageData: true, skipThumbnail: true });
    const agPsd = [];
    const walk = (nodes) => nodes?.forEach((n) => { agPsd.push(n); walk(n.children); });
    walk(psd.children);
    assert.deepEqual(agPsd.map((n) => [n.name, n.clipping ?? false,
        Math.round((n.fillOpacity ?? 1) * 255),
        ...(n.mask ? [[n.mask.left, n.mask.top, n.mask.right, n.mask.bottom],
            n.mask.defaultColor ?? 0, !n.mask.disabled,
            sha256(Uint8Array.from(n.mask.imageData.data.filter((_, i) => i % 4 === 0)))] : [null])]),
    want, 'ag-psd');

    const done = spawnSync('/usr/bin/python3', [path.join(JS_DIR, 'test/node/psd_tools_tree.py'), out],
        { encoding: 'utf8' });
    assert.equal(done.status, 0, done.stderr);
    const theirs = [];
    const visit = (nodes) => nodes.forEach((n) => { theirs.push(n); if (n.children) visit(n.children); });
    visit(JSON.parse(done.stdout).children);
    assert.deepEqual(theirs.map((n) => [n.name, n.clipping, n.fillOpacity ?? 255,
        ...(n.mask ? [n.mask[0], n.mask[1], !n.mask[2], n.mask[3]] : [null])]), want, 'psd-tools');
});

test('a given composite is stored, and the options reach the writer', async () => {
    const composite = pixels(WIDTH, HEIGHT, 9, true);
    const doc = await zqpsd.open(await zqpsd.write({
        width: WIDTH, height: HEIGHT, composite, alphaAsMask: true,
        layers: [{ name: 'a', width: 4, height: 4, rgba: pixels(4, 4, 5), groupId: 7 }],
    }));
    assert.deepEqual(doc.composite(), composite);
    const [layer] = doc.layers;
    assert.equal(layer.groupId, 7);
    // Alpha below 255 went into a user mask over an opaque transparency.
    assert.equal(layer.hasMask, true);
    assert.deepEqual(layer.rgba(), pixels(4, 4, 5));
    assert.ok(layer.rgba({ applyMask: false }).every((v, i) => i % 4 !== 3 || v === 255));
    assert.deepEqual([...layer.mask().data], [...pixels(4, 4, 5)].filter((_, i) => i % 4 === 3));
    doc.close();
});

test('the writer refuses what it cannot write', async () => {
    const layer = { name: 'x', width: 2, height: 2, rgba: new Uint8Array(16) };
    const cases = [
        [{ width: 0, height: 4, layers: [] }, TypeError, /width/],
        [{ width: 4, height: 4, layers: [{ ...layer, opacity: 0.5 }] }, TypeError, /opacity/],
        [{ width: 4, height: 4, layers: [{ ...layer, blendMode: 'glow' }] }, TypeError, /blend mode/],
        [{ width: 4, height: 4, layers: [{ ...layer, rgba: [1, 2, 3] }] }, TypeError, /typed array/],
        // The library's reasons, with the status's own text beside them.
        [{ width: 4, height: 4, layers: [{ ...layer, rgba: new Uint8Array(15) }] },
            zqpsd.ZqpsdError, /layer "x": the image needs 16 bytes/],
        [{ width: 4, height: 4, layers: [layer], composite: new Uint8Array(8) },
            zqpsd.ZqpsdError, /composite: .*needs 64 bytes/],
        [{ width: 40000, height: 4, layers: [] }, zqpsd.ZqpsdError, /40000/],
    ];
    for (const [description, type, message] of cases) {
        await assert.rejects(zqpsd.write(description), (error) => {
            assert.ok(error instanceof type, `${error}`);
            assert.match(error.message, message);
            if (type === zqpsd.ZqpsdError) assert.notEqual(error.reason, error.statusText);
            return true;
        });
    }
    // A failed write leaves nothing behind: the next one is whole.
    const doc = await zqpsd.open(await zqpsd.write({ width: 4, height: 4, layers: [layer] }));
    assert.equal(doc.layers.length, 1);
    doc.close();
});
