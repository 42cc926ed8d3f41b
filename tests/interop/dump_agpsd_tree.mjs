// ag-psd's view of a document's tree: OUT/tree.json with every node (bottom
// first, children inside their group) by name, kind, bounds, visibility,
// opacity and blend mode, and each pixel layer's RGBA in OUT/node-N.rgba.
// Usage: node dump_agpsd_tree.mjs FILE.psd OUT_DIR
import fs from 'node:fs';
import path from 'node:path';
import { readPsd, initializeCanvas } from 'ag-psd';

initializeCanvas(() => { throw new Error('no canvas in this test'); },
  (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }));

const [file, out] = process.argv.slice(2);
const psd = readPsd(fs.readFileSync(file), { useImageData: true, skipThumbnail: true });
let count = 0;
const node = (layer) => {
  const entry = {
    name: layer.name ?? '',
    kind: layer.children ? 'group' : 'pixel',
    visible: !layer.hidden,
    opacity: Math.round((layer.opacity ?? 1) * 255),
    blend: layer.blendMode ?? 'normal',
  };
  if (layer.children) {
    entry.children = layer.children.map(node);
  } else {
    entry.bounds = [layer.left ?? 0, layer.top ?? 0, layer.right ?? 0, layer.bottom ?? 0];
    const d = layer.imageData;
    if (d) {
      entry.pixels = `node-${count++}.rgba`;
      fs.writeFileSync(path.join(out, entry.pixels), Buffer.from(d.data.buffer, d.data.byteOffset, d.data.byteLength));
    }
  }
  return entry;
};
const children = (psd.children ?? []).map(node);
fs.writeFileSync(path.join(out, 'tree.json'), JSON.stringify({ width: psd.width, height: psd.height, children }));
