// The WebAssembly build's contenders in bench/compare, in Node (the package
// in js/, its module built by scripts/build-js.sh).
//   node zqpsd_wasm.mjs read FILE.psd         opens the file (read straight
//                                             into the module's memory) and
//                                             decodes every layer and the
//                                             composite into new RGBA arrays
//   node zqpsd_wasm.mjs into FILE.psd         the same into arrays made
//                                             and touched before the clock
//                                             starts (as the native reader's
//                                             warm buffers)
//   node zqpsd_wasm.mjs views FILE.psd        the same into views of the
//                                             module's memory, no copies
//   node zqpsd_wasm.mjs dump FILE.psd OUT_DIR the same, written for the check
//   node zqpsd_wasm.mjs write DOC_DIR OUT.psd  writes the document of
//                                             DOC_DIR/images.tsv from pixels
//                                             in memory
import fs from 'node:fs';
import * as zqpsd from '../../js/src/index.js';
import { loadImage, readImageList } from './images.mjs';
import { now, readerMain, report } from './peer.mjs';

// Loaded before the clock starts, as the peers' modules are.
await zqpsd.init();

async function decode(file)
{
    const doc = await zqpsd.openFile(file);
    const whole = { left: 0, top: 0, right: doc.width, bottom: doc.height };
    const images = [{ index: -1, ...whole, data: doc.composite() }];
    for (const [index, layer] of doc.layers.entries()) {
        images.push({ index, ...layer.bounds, data: layer.rgba() });
    }
    doc.close();
    return { width: doc.width, height: doc.height, images };
}

async function write(dir, out)
{
    const list = readImageList(dir);
    const [composite, ...layers] = list.images.map((im) => ({ ...im, image: loadImage(dir, im) }));
    const start = now();
    const bytes = await zqpsd.write({
        width: list.width, height: list.height, composite: composite.image,
        layers: layers.map((im) => ({ name: im.name, left: im.left, top: im.top, imageData: im.image })),
    });
    fs.writeFileSync(out, bytes);
    report(now() - start, bytes.length);
}

// Arrays for every image of the document, made and touched before the
// clock starts, as a program that reuses its arrays has them. The sizes
// come from a module of their own, so that the timed one starts with
// memory that has not grown yet, as in every other job.
async function arraysFor(file)
{
    const sizer = await zqpsd.init({ wasm: new URL('../../js/wasm/zqpsd.wasm', import.meta.url) });
    const doc = sizer.open(fs.readFileSync(file));
    const arrays = [new Uint8ClampedArray(4 * doc.width * doc.height).fill(1),
        ...doc.layers.map((l) => new Uint8ClampedArray(4 * l.width * l.height).fill(1))];
    doc.close();
    return arrays;
}

// Every image decoded into the given arrays; returns the bytes.
async function decodeInto(file, arrays)
{
    const doc = await zqpsd.openFile(file);
    let bytes = doc.composite({ into: arrays[0] }).length;
    for (const [k, layer] of doc.layers.entries()) bytes += layer.rgba({ into: arrays[k + 1] }).length;
    doc.close();
    return bytes;
}

// Every image decoded in turn into the module's memory; returns the bytes.
async function decodeViews(file)
{
    const doc = await zqpsd.openFile(file);
    let bytes = doc.compositeView().length;
    for (const layer of doc.layers) bytes += layer.rgbaView().length;
    doc.close();
    return bytes;
}

const args = process.argv.slice(2);
if (args[0] === 'write' && args.length === 3) {
    await write(args[1], args[2]);
} else if (args[0] === 'into' && args.length === 2) {
    const arrays = await arraysFor(args[1]);
    const start = now();
    const bytes = await decodeInto(args[1], arrays);
    report(now() - start, bytes);
} else if (args[0] === 'views' && args.length === 2) {
    const start = now();
    const bytes = await decodeViews(args[1]);
    report(now() - start, bytes);
} else if (!(await readerMain(decode, args))) {
    console.error('usage: node zqpsd_wasm.mjs read|into|views FILE.psd | dump FILE.psd OUT_DIR | write DOC_DIR OUT.psd');
    process.exit(2);
}
