// The package in headless Chromium: corpus files and the benchmark
// documents decode as in the native library (compared by SHA-256 of every
// image), a document written in the page reads in the native library, and
// the viewer page shows what the native library renders, before and after
// a layer is toggled.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { PNG } from 'pngjs';
import {
    benchDocuments, benchImages, corpusDir, corpusFiles, JS_DIR, NATIVE_DUMP, nativeDump, rect,
    sha256, tempDir,
} from '../support.mjs';
import { findChromium, launch } from './chromium.mjs';
import { serve } from './server.mjs';

const RENDER = process.env.ZQPSD_NATIVE_RENDER ?? null;
const skip = findChromium() === null ? 'no Chromium' : false;
const work = tempDir();
const documents = benchDocuments();
let browser;
let server;
let page;

before(async () => {
    if (skip) return;
    const mounts = { '/': JS_DIR, '/work/': work };
    if (corpusDir()) mounts['/corpus/'] = corpusDir();
    for (const [kind, dir] of Object.entries(documents)) mounts[`/bench/${kind}/`] = dir;
    server = await serve(mounts);
    browser = await launch();
    page = await browser.newPage();
    page.on('pageerror', (error) => console.error('page error:', error.message));
    await page.goto(`${server.url}/viewer/index.html`);
    await page.waitForSelector('body[data-state="idle"]');
});
after(async () => {
    await browser?.close();
    await server?.close();
    fs.rmSync(work, { recursive: true, force: true });
});

// In the page: opens each URL and returns what it read, each image as the
// SHA-256 of its bytes (or the status that refused it).
function readInPage(urls)
{
    return page.evaluate(async (list) => {
        const zqpsd = await import('/src/index.js');
        const hex = async (data) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', data))]
            .map((b) => b.toString(16).padStart(2, '0')).join('');
        const attempt = async (read) => {
            try {
                return { status: 0, sha256: await hex(read()) };
            } catch (error) {
                if (error.status === undefined) throw error;
                return { status: error.status };
            }
        };
        const results = [];
        for (const url of list) {
            let doc;
            try {
                doc = await zqpsd.open(await fetch(url));
            } catch (error) {
                results.push({ open: error.status ?? String(error) });
                continue;
            }
            const layers = [];
            for (const layer of doc.layers) {
                layers.push({
                    index: layer.index, name: layer.name, kind: layer.kind,
                    parent: layer.parent?.index ?? -1, bounds: Object.values(layer.bounds),
                    visible: layer.visible, opacity: layer.opacity, blendKey: layer.blendKey,
                    pixels: layer.isGroup ? null : await attempt(() => layer.rgba()),
                    mask: layer.hasMask ? await attempt(() => layer.mask().data) : null,
                });
            }
            results.push({ open: 0, width: doc.width, height: doc.height, layers,
                composite: await attempt(() => doc.composite()) });
            doc.close();
        }
        return results;
    }, urls);
}

function hashOf(status, file)
{
    return status === 0 ? { status, sha256: sha256(fs.readFileSync(file)) } : { status };
}

test('corpus files decode in Chromium as in the native library', {
    skip: skip || (corpusFiles().length === 0 ? 'no corpus' : NATIVE_DUMP ? false : 'no ZQPSD_NATIVE_DUMP'),
}, async () => {
    const files = corpusFiles();
    const results = await readInPage(files.map((f) => `/corpus/${encodeURIComponent(path.basename(f))}`));
    for (const [k, file] of files.entries()) {
        const out = fs.mkdtempSync(path.join(work, 'native-'));
        const native = nativeDump(file, out);
        const got = results[k];
        const what = path.basename(file);
        assert.equal(got.open, native.open, `${what}: open`);
        if (native.open !== 0) continue;
        const records = native.layers.filter((l) => l.kind !== 2);
        assert.deepEqual(got.layers.map(({ pixels, mask, kind, ...info }) => info), records.map((r) => ({
            index: r.index, name: r.name, parent: r.parent, bounds: r.bounds,
            visible: r.visible === 1, opacity: r.opacity, blendKey: r.blendKey,
        })), what);
        assert.deepEqual(got.composite, hashOf(native.composite, path.join(out, 'composite.rgba')),
            `${what}: composite`);
        for (const [j, layer] of got.layers.entries()) {
            if (records[j].kind !== 0) continue;
            assert.deepEqual(layer.pixels, hashOf(records[j].pixels,
                path.join(out, `layer-${layer.index}.rgba`)), `${what}: layer ${layer.index}`);
            if (records[j].hasMask) {
                assert.deepEqual(layer.mask, hashOf(records[j].mask,
                    path.join(out, `mask-${layer.index}.gray`)), `${what}: mask ${layer.index}`);
            }
        }
        fs.rmSync(out, { recursive: true, force: true });
    }
});

for (const kind of ['flat', 'many', 'photo']) {
    test(`the ${kind} benchmark document decodes in Chromium as its sources`, {
        skip: skip || (documents[kind] ? false : 'not made (bench/compare makes it)'),
    }, async () => {
        const [got] = await readInPage([`/bench/${kind}/document.psd`]);
        const { images } = benchImages(documents[kind]);
        assert.equal(got.open, 0);
        assert.deepEqual(got.composite, hashOf(0, images[0].file), 'composite');
        assert.deepEqual(got.layers.map((l) => [l.name, l.bounds, l.pixels]), images.slice(1)
            .map((im) => [im.name, im.bounds, hashOf(0, im.file)]));
    });
}

// A small scene for the viewer: an opaque background, a half-transparent
// layer, and a pass-through group holding a layer in multiply mode with a
// user mask, a layer clipped to it, and a hidden one. Written in the page.
function writeScene()
{
    return page.evaluate(async () => {
        const zqpsd = await import('/src/index.js');
        const image = (width, height, seed, alpha) => {
            const data = new Uint8ClampedArray(width * height * 4);
            for (let i = 0; i < data.length; i += 4) {
                const p = i / 4;
                const x = p % width;
                const y = Math.floor(p / width);
                data[i] = (x * 5 + seed * 40) & 255;
                data[i + 1] = (y * 7 + seed * 90) & 255;
                data[i + 2] = ((x + y) * 3 + seed * 20) & 255;
                data[i + 3] = alpha ?? 255 - ((x * 4) & 127);
            }
            return { width, height, data };
        };
        const bytes = await zqpsd.write({ width: 64, height: 48, layers: [
            { name: 'Hintergrund', imageData: image(64, 48, 1, 255) },
            { name: 'Schleier', left: 8, top: 4, imageData: image(40, 30, 2), opacity: 160 },
            { name: 'Gruppe', children: [
                { name: 'Quadrat', left: 30, top: 20, imageData: image(24, 24, 3, 255),
                    blendMode: 'multiply', mask: { left: 34, top: 24, width: 16, height: 16,
                        data: new Uint8Array(256).map((_, i) => i), defaultColor: 255 } },
                { name: 'Geklammert', left: 20, top: 26, imageData: image(30, 12, 5, 200),
                    clipping: true, opacity: 180 },
                { name: 'Versteckt', left: 0, top: 30, imageData: image(20, 18, 4), visible: false },
            ] },
        ] });
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) {
            text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        }
        return btoa(text);
    });
}

test('a document written in Chromium reads in the native library', {
    skip: skip || (NATIVE_DUMP ? false : 'no ZQPSD_NATIVE_DUMP'),
}, async () => {
    const file = path.join(work, 'scene.psd');
    fs.writeFileSync(file, Buffer.from(await writeScene(), 'base64'));
    const native = nativeDump(file);
    assert.equal(native.open, 0);
    assert.deepEqual(native.layers.map((l) => [l.name, l.kind, l.visible, l.opacity, l.clipping,
        l.hasMask]), [
        ['Hintergrund', 0, 1, 255, 0, 0], ['Schleier', 0, 1, 160, 0, 0],
        ['</Layer group>', 2, 1, 255, 0, 0], ['Quadrat', 0, 1, 255, 0, 1],
        ['Geklammert', 0, 1, 180, 1, 0], ['Versteckt', 0, 0, 255, 0, 0], ['Gruppe', 1, 1, 255, 0, 0]]);
    assert.deepEqual(native.layers[1].bounds, [8, 4, 48, 34]);
});

// The viewer's render canvas as the screen shows it: RGBA from a screenshot.
async function screenshotOfRender()
{
    const canvas = await page.$('#render');
    const png = PNG.sync.read(Buffer.from(await canvas.screenshot({ type: 'png' })));
    return png;
}

// The largest difference of a colour byte between two RGBA images, with
// the position where it is.
function largestDifference(png, expected)
{
    assert.equal(png.data.length, expected.length);
    let worst = { difference: 0, at: -1 };
    for (let i = 0; i < expected.length; i++) {
        if (i % 4 === 3) continue;
        const d = Math.abs(png.data[i] - expected[i]);
        if (d > worst.difference) worst = { difference: d, at: i };
    }
    return worst;
}

// The native library's render of file with the layers of the given indices
// toggled, as the page shows it: over the white of the page.
function nativeRender(file, ...toggled)
{
    const out = path.join(work, `render-${toggled.join('-')}.rgba`);
    spawnSyncChecked(RENDER, [file, out, ...toggled.map(String)]);
    const rgba = fs.readFileSync(out);
    for (let i = 0; i < rgba.length; i += 4) {
        const a = rgba[i + 3];
        for (let c = 0; c < 3; c++) rgba[i + c] = Math.round((rgba[i + c] * a + 255 * (255 - a)) / 255);
    }
    return rgba;
}

test('the viewer shows what the native library renders, before and after a toggle', {
    skip: skip || (RENDER ? false : 'no ZQPSD_NATIVE_RENDER'),
}, async () => {
    const file = path.join(work, 'viewer.psd');
    fs.writeFileSync(file, Buffer.from(await writeScene(), 'base64'));
    const input = await page.$('#file');
    await input.uploadFile(file);
    await page.waitForSelector('body[data-state="ready"]');
    const rows = await page.$$eval('#layers input[type=checkbox]',
        (boxes) => boxes.map((b) => [b.dataset.index, b.checked, b.closest('li').querySelector('.name').textContent]));
    // Top of the stack first, as layer panels show it.
    assert.deepEqual(rows, [['6', true, 'Gruppe'], ['5', false, 'Versteckt'], ['4', true, 'Geklammert'],
        ['3', true, 'Quadrat'], ['1', true, 'Schleier'], ['0', true, 'Hintergrund']]);
    // Canvas drawing keeps colour premultiplied in 8 bits, which moves a
    // half-transparent pixel's colour by a step or two.
    let worst = largestDifference(await screenshotOfRender(), nativeRender(file));
    assert.ok(worst.difference <= 3, `before the toggle: ${JSON.stringify(worst)}`);

    for (const [index, name] of [[1, 'Schleier'], [5, 'Versteckt']]) {
        const renders = await page.$eval('body', (b) => Number(b.dataset.renders));
        await page.click(`#layers input[data-index="${index}"]`);
        await page.waitForFunction((n) => Number(document.body.dataset.renders) > n, {}, renders);
    }
    worst = largestDifference(await screenshotOfRender(), nativeRender(file, 1, 5));
    assert.ok(worst.difference <= 3, `after hiding "Schleier" and showing "Versteckt": ${JSON.stringify(worst)}`);
    // The toggles changed the picture.
    assert.ok(largestDifference(await screenshotOfRender(), nativeRender(file)).difference > 10);
});

function spawnSyncChecked(program, args)
{
    const done = spawnSync(program, args, { encoding: 'utf8' });
    assert.equal(done.status, 0, done.stderr);
    return true;
}
