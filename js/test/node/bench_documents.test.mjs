// The benchmark documents, when bench/compare has made them: every layer
// and the merged image read as the sources they were made from.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import * as zqpsd from '../../src/index.js';
import { benchDocuments, benchImages, firstDifference } from '../support.mjs';

const documents = benchDocuments();

for (const kind of ['photo', 'flat', 'many']) {
    const dir = documents[kind];
    test(`the ${kind} benchmark document reads as its sources`,
        { skip: dir ? false : 'not made (bench/compare makes it)' }, async () => {
            const { width, height, images } = benchImages(dir);
            const doc = await zqpsd.openFile(`${dir}/document.psd`);
            try {
                assert.deepEqual([doc.width, doc.height, doc.layers.length],
                    [width, height, images.length - 1]);
                // One array for every layer: the caller's memory, reused.
                let into = new Uint8ClampedArray(0);
                for (const image of images) {
                    const layer = image.index < 0 ? null : doc.layers[image.index];
                    const size = 4 * (image.bounds[2] - image.bounds[0]) * (image.bounds[3] - image.bounds[1]);
                    if (into.length < size) into = new Uint8ClampedArray(size);
                    const pixels = (layer ? layer.rgba({ into }) : doc.composite({ into })).subarray(0, size);
                    if (layer) assert.deepEqual([layer.name, ...Object.values(layer.bounds)], [image.name, ...image.bounds]);
                    const difference = firstDifference(pixels, fs.readFileSync(image.file));
                    assert.equal(difference, null, `${image.name}: ${difference}`);
                }
            } finally {
                doc.close();
            }
        });
}
