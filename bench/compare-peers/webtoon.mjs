// @webtoon/psd's contenders in bench/compare. The library only reads.
//   node webtoon.mjs read FILE.psd         reads the file and decodes every
//                                          layer and the composite into RGBA
//                                          (composite(false): the pixels as
//                                          stored, no opacity applied)
//   node webtoon.mjs dump FILE.psd OUT_DIR the same, written for the check
import fs from 'node:fs';
import Psd from '@webtoon/psd';
import { readerMain } from './peer.mjs';

async function decode(file)
{
    const bytes = fs.readFileSync(file);
    // Psd.parse takes an ArrayBuffer; a file this large has one of its own.
    const buffer = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength
        ? bytes.buffer
        : bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    const psd = Psd.parse(buffer);
    const images = [{ index: -1, left: 0, top: 0, right: psd.width, bottom: psd.height,
        data: await psd.composite(false) }];
    // The library lists the layers top first; the benchmark's order is bottom up.
    for (const [i, layer] of [...psd.layers].reverse().entries()) {
        images.push({ index: i, left: layer.left, top: layer.top, right: layer.left + layer.width,
            bottom: layer.top + layer.height, data: await layer.composite(false) });
    }
    return { width: psd.width, height: psd.height, images };
}

if (!(await readerMain(decode, process.argv.slice(2)))) {
    console.error('usage: node webtoon.mjs read FILE.psd | dump FILE.psd OUT_DIR');
    process.exit(2);
}
