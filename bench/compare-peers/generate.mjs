// Writes one benchmark document with ag-psd (its own RLE encoder) into
// OUT_DIR: document.psd, the source RGBA of the composite and of every layer
// (composite.rgba, layer-NNN.rgba) and images.tsv listing them. The folder
// is built under a temporary name and renamed when complete, so a cached
// folder is always whole.
// Usage: node generate.mjs KIND SEED OUT_DIR
import fs from 'node:fs';
import path from 'node:path';
import { writePsdBuffer } from 'ag-psd';
import { agPsdDocument, WRITE_OPTIONS } from './agpsd_document.mjs';
import { makeDocument } from './documents.mjs';
import { writeImageList } from './images.mjs';

const [kind, seedText, out] = process.argv.slice(2);
const partial = `${out}.partial`;
fs.rmSync(partial, { recursive: true, force: true });
fs.mkdirSync(partial, { recursive: true });

const doc = makeDocument(kind, Number(seedText));
const images = [{ index: -1, left: 0, top: 0, right: doc.width, bottom: doc.height,
    file: 'composite.rgba', name: 'Composite', data: doc.composite }];
doc.layers.forEach((l, index) => {
    images.push({ index, left: l.left, top: l.top, right: l.left + l.width, bottom: l.top + l.height,
        file: `layer-${String(index).padStart(3, '0')}.rgba`, name: l.name, data: l.data });
});
for (const im of images) fs.writeFileSync(path.join(partial, im.file), im.data);
const psd = agPsdDocument(doc.width, doc.height, images);
fs.writeFileSync(path.join(partial, 'document.psd'), writePsdBuffer(psd, WRITE_OPTIONS));
writeImageList(partial, doc.width, doc.height, images);
fs.rmSync(out, { recursive: true, force: true });
fs.renameSync(partial, out);
console.log(`${kind} (seed ${seedText}): ${doc.layers.length} layers, ` +
    `${fs.statSync(path.join(out, 'document.psd')).size} bytes`);
