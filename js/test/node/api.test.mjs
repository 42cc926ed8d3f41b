// The JavaScript API around the module: the inputs open takes, refusals as
// ZqpsdError with the library's reasons, decoding into the caller's arrays
// and views, native samples, rendering, closing and collection.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import v8 from 'node:v8';
import vm from 'node:vm';
import * as zqpsd from '../../src/index.js';
import { corpusDir, JS_DIR, tempDir } from '../support.mjs';

// A small layered document of the package's own.
async function sample()
{
    const rgba = new Uint8ClampedArray(8 * 6 * 4).map((_, i) => (i * 13) & 255);
    return zqpsd.write({ width: 8, height: 6, layers: [
        { name: 'unten', width: 8, height: 6, rgba: rgba.map((v, i) => (i % 4 === 3 ? 255 : v)) },
        { name: 'oben', left: 2, top: 1, width: 4, height: 3, rgba: rgba.subarray(0, 48) },
    ] });
}

function names(doc)
{
    return doc.layers.map((l) => `${l.name} ${l.rgba().join(',')}`);
}

test('open takes buffers, views at an offset, Blobs, Responses and paths alike', async () => {
    const bytes = await sample();
    const want = names(await zqpsd.open(bytes));
    const padded = new Uint8Array(bytes.length + 7);
    padded.set(bytes, 5);
    const dir = tempDir();
    const file = path.join(dir, 'sample.psd');
    fs.writeFileSync(file, bytes);
    const inputs = {
        'ArrayBuffer': bytes.slice().buffer,
        'a view at an offset': padded.subarray(5, 5 + bytes.length),
        'DataView': new DataView(padded.buffer, 5, bytes.length),
        'Blob': new Blob([bytes.subarray(0, 100), bytes.subarray(100)]),
        'Response': new Response(bytes),
    };
    for (const [what, input] of Object.entries(inputs)) {
        assert.deepEqual(names(await zqpsd.open(input)), want, what);
    }
    assert.deepEqual(names(await zqpsd.openFile(file)), want, 'openFile');
    // Reads that wait while other calls grow the module's memory.
    const width = 2048;
    const grow = () => zqpsd.write({ width, height: width,
        layers: [{ name: 'g', width, height: width, rgba: new Uint8Array(4 * width * width) }] });
    const [fromFile, , fromBlob] = await Promise.all([zqpsd.openFile(file), grow(),
        zqpsd.open(new Blob([bytes])), grow()]);
    assert.deepEqual([names(fromFile), names(fromBlob)], [want, want], 'while the memory grows');
    fs.rmSync(dir, { recursive: true });
    await assert.rejects(zqpsd.open('sample.psd'), TypeError);
});

test('refused documents raise ZqpsdError with the status and its reason', async () => {
    const bytes = await sample();
    const notPsd = bytes.slice();
    notPsd[0] = 0x38 ^ 1;
    // [what, bytes, status, the library's reason]
    const cases = [
        ['empty', new Uint8Array(0), 100, /empty/],
        ['not a PSD', notPsd, 305, /not a PSD/],
        ['cut inside the layer records', bytes.subarray(0, 200), 303, /byte \d+ of 200/],
    ];
    for (const [what, input, status, reason] of cases) {
        await assert.rejects(zqpsd.open(input), (error) => {
            assert.ok(error instanceof zqpsd.ZqpsdError, what);
            assert.equal(error.status, status, what);
            assert.match(error.reason, reason, what);
            assert.ok(error.statusText.length > 0 && error.message.includes(error.reason), what);
            return true;
        });
    }
    // A failure after another keeps its own reason.
    const doc = await zqpsd.open(bytes);
    assert.throws(() => doc.layers[0].rgba({ into: new Uint8Array(4) }),
        (error) => error.status === 321 && /needs 192 bytes/.test(error.reason));
    assert.throws(() => doc.layers[0].plane(7), (error) => error.status === 322);
    doc.close();
    await assert.rejects(zqpsd.openFile(path.join(JS_DIR, 'no-such.psd')), { code: 'ENOENT' });
});

test('pixels decode into the caller\'s array or a view of the module\'s memory', async () => {
    const doc = await zqpsd.open(await sample());
    const [, top] = doc.layers;
    const into = new Uint8ClampedArray(top.width * top.height * 4 + 4).fill(7);
    assert.equal(top.rgba({ into }), into);
    assert.deepEqual(into.subarray(0, -4), top.rgba());
    assert.deepEqual([...into.subarray(-4)], [7, 7, 7, 7]);
    assert.throws(() => top.rgba({ into: new Uint8ClampedArray(8) }),
        (error) => error instanceof zqpsd.ZqpsdError && error.status === 321);
    const composite = new Uint8Array(doc.width * doc.height * 4);
    assert.deepEqual(doc.composite({ into: composite }), new Uint8Array(doc.composite().buffer));
    assert.equal(top.mask(), null);
    // A view holds what the last decode left in the module's memory.
    const [bottom] = doc.layers;
    assert.deepEqual(top.rgbaView(), top.rgba());
    assert.deepEqual(new Uint8Array(doc.compositeView().slice().buffer), new Uint8Array(doc.composite().buffer));
    const view = bottom.rgbaView({ applyMask: false });
    assert.deepEqual(view.slice(), bottom.rgba());
    doc.close();
});

test('native samples come as bytes, 16-bit integers or floats, into new arrays or the caller\'s', {
    skip: corpusDir() ? false : 'no corpus',
}, async () => {
    for (const [name, Type, depth] of [['test_read_16bits_src.psd', Uint16Array, 16],
        ['test_read_32bits_src.psd', Float32Array, 32], ['test_read_cmyk_src.psd', Uint8Array, 8]]) {
        const doc = await zqpsd.openFile(path.join(corpusDir(), name));
        assert.equal(doc.depth, depth, name);
        const [layer] = doc.layers.filter((l) => !l.isGroup && l.width > 0);
        const samples = layer.native();
        assert.ok(samples instanceof Type, name);
        assert.equal(samples.length, layer.width * layer.height * layer.samples, name);
        const into = new Type(samples.length + 1);
        assert.equal(layer.native({ into }), into);
        assert.deepEqual(into.subarray(0, -1), samples);
        assert.throws(() => layer.native({ into: new Type(1) }), (error) => error.status === 321);
        const merged = doc.compositeNative();
        assert.ok(merged instanceof Type, name);
        assert.equal(merged.length, doc.width * doc.height *
            (doc.format.colorChannels + (doc.format.compositeHasAlpha ? 1 : 0)), name);
        assert.ok(doc.plane(0) instanceof Type, name);
        assert.equal(doc.plane(0).length, doc.width * doc.height, name);
        doc.close();
    }
});

test('a closed document refuses reads; closing twice is harmless', async () => {
    const doc = await zqpsd.open(await sample());
    const [layer] = doc.layers;
    doc.close();
    doc.close();
    assert.throws(() => layer.rgba(), /closed/);
    assert.throws(() => doc.composite(), /closed/);
    assert.equal(layer.name, 'unten');
});

test('documents dropped without close are freed when collected', async () => {
    v8.setFlagsFromString('--expose-gc');
    const gc = vm.runInNewContext('gc');
    const zq = await zqpsd.init();
    // About 1.5 MB a document: 200 of them kept would grow the memory by 300 MB.
    const large = await zqpsd.write({ width: 640, height: 600, layers: [
        { name: 'noise', width: 640, height: 600,
            rgba: new Uint8Array(640 * 600 * 4).map((_, i) => (i * 2654435761) >>> 24) },
    ] });
    const before = zq.native.memory.buffer.byteLength;
    for (let k = 0; k < 200; k++) {
        zq.open(large);
        if (k % 20 === 19) {
            gc();
            await new Promise((resolve) => setTimeout(resolve, 0));
        }
    }
    assert.ok(zq.native.memory.buffer.byteLength - before < 100 * 2 ** 20,
        `the memory grew from ${before} to ${zq.native.memory.buffer.byteLength} bytes`);
});

test('render: the document as edited, a layer alone, an area, into the caller\'s array', {
    skip: process.env.ZQPSD_NATIVE_RENDER ? false : 'no ZQPSD_NATIVE_RENDER',
}, async () => {
    const bytes = await sample();
    const dir = tempDir();
    const file = path.join(dir, 'sample.psd');
    fs.writeFileSync(file, bytes);
    // The native library's render, with the layers of the given indices
    // toggled.
    const native = (...toggled) => {
        const out = path.join(dir, 'render.rgba');
        const done = spawnSync(process.env.ZQPSD_NATIVE_RENDER, [file, out, ...toggled.map(String)],
            { encoding: 'utf8' });
        assert.equal(done.status, 0, done.stderr);
        return new Uint8ClampedArray(fs.readFileSync(out));
    };
    const doc = await zqpsd.open(bytes);
    const [bottom, top] = doc.layers;
    assert.deepEqual(doc.render(), native());
    assert.equal(doc.renderNotDrawn, 0);
    // Hidden in the page, not in the file: the render follows the edit,
    // and the layer's own render shows it as if visible.
    top.visible = false;
    assert.deepEqual(doc.render(), native(1));
    assert.deepEqual(top.render(), top.rgba());
    top.visible = true;
    assert.deepEqual(doc.render(), native());
    // An area, also past the canvas: the crop of the whole, transparent outside.
    const whole = doc.render();
    const area = doc.render({ area: { left: 6, top: 4, width: 4, height: 3 } });
    assert.equal(area.length, 4 * 4 * 3);
    assert.deepEqual(area.subarray(0, 8), whole.subarray(4 * (4 * 8 + 6), 4 * (4 * 8 + 8)));
    assert.deepEqual([...area.subarray(8, 16)], new Array(8).fill(0));
    const into = new Uint8ClampedArray(whole.length);
    assert.equal(doc.render({ into }), into);
    assert.deepEqual(into, whole);
    assert.deepEqual(doc.renderView().slice(), whole);
    // A layer taken out of the tree has no render.
    doc.tree.pop();
    assert.throws(() => top.render(), /no longer in the tree/);
    assert.deepEqual(bottom.render(), bottom.rgba());
    assert.throws(() => doc.render({ area: { left: 0, top: 0, right: -1, bottom: 2 } }), TypeError);
    doc.close();
    assert.throws(() => doc.render(), /closed/);
    fs.rmSync(dir, { recursive: true });
});

test('init loads the module from given bytes; the version is the library\'s', async () => {
    const wasm = fs.readFileSync(path.join(JS_DIR, 'wasm/zqpsd.wasm'));
    const own = await zqpsd.init({ wasm });
    const shared = await zqpsd.init();
    assert.notEqual(own, shared);
    const pkg = JSON.parse(fs.readFileSync(path.join(JS_DIR, 'package.json'), 'utf8'));
    assert.equal(own.version, pkg.version);
    const doc = own.open(await sample());
    assert.deepEqual(doc.layers.map((l) => l.name), ['unten', 'oben']);
    doc.close();
    // A view taken by a decode that grows the module's memory: a small file
    // (written by the other instance) of a large plain layer.
    const width = 4096;
    const large = (await zqpsd.init({ wasm })).open(await zqpsd.write({ width, height: width,
        layers: [{ name: 'grau', width, height: width, rgba: new Uint8Array(4 * width * width).fill(90) }] }));
    const before = large.native.memory.buffer.byteLength;
    const view = large.layers[0].rgbaView();
    assert.ok(large.native.memory.buffer.byteLength > before, 'the decode grew the memory');
    assert.equal(view.length, 4 * width * width);
    assert.ok(view.every((v) => v === 90));
    large.close();
});
