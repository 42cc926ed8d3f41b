// ag-psd's view of a PSD file, in the form compare.py reads: OUT/dump.json
// with every layer's record fields, its pixels (without the user mask
// applied) and its user mask, and the stored composite.
// Usage: node dump_agpsd.mjs FILE.psd OUT_DIR
import fs from 'node:fs';
import path from 'node:path';
import { readPsd, initializeCanvas } from 'ag-psd';

// Pixels are read as plain RGBA arrays; no canvas is needed.
initializeCanvas(() => { throw new Error('no canvas in this test'); },
  (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }));

const [file, out] = process.argv.slice(2);
const psd = readPsd(fs.readFileSync(file), { useImageData: true, skipThumbnail: true });
const keys = { normal: 'norm', multiply: 'mul ', screen: 'scrn' };
const layers = (psd.children ?? []).map((layer, i) => {
  const width = (layer.right ?? 0) - (layer.left ?? 0);
  const height = (layer.bottom ?? 0) - (layer.top ?? 0);
  const pixels = layer.imageData ? Buffer.from(layer.imageData.data.buffer, layer.imageData.data.byteOffset, layer.imageData.data.byteLength) : Buffer.alloc(0);
  fs.writeFileSync(path.join(out, `layer-${i}.rgba`), width > 0 && height > 0 ? pixels : Buffer.alloc(0));
  const entry = {
    // ag-psd reads a Pascal name byte by byte into character codes.
    name: Buffer.from(layer.name ?? '', 'latin1').toString('hex'),
    bounds: [layer.left ?? 0, layer.top ?? 0, layer.right ?? 0, layer.bottom ?? 0],
    visible: layer.hidden ? 0 : 1,
    opacity: Math.round((layer.opacity ?? 1) * 255),
    blend: Buffer.from(keys[layer.blendMode] ?? String(layer.blendMode)).toString('hex'),
    // ag-psd moves the layer group resource (1026) onto the layers.
    storedGroup: layer.linkGroup ?? null,
    pixels: `layer-${i}.rgba`,
  };
  const m = layer.mask;
  if (m && m.imageData && (m.right - m.left) > 0 && (m.bottom - m.top) > 0) {
    const rgba = m.imageData.data;
    const samples = Buffer.alloc(rgba.length / 4);
    for (let k = 0; k < samples.length; k++) samples[k] = rgba[4 * k];
    fs.writeFileSync(path.join(out, `mask-${i}.gray`), samples);
    entry.mask = { bounds: [m.left, m.top, m.right, m.bottom], defaultColor: m.defaultColor ?? 0, disabled: !!m.disabled, pixels: `mask-${i}.gray` };
  }
  return entry;
});
const c = psd.imageData;
fs.writeFileSync(path.join(out, 'composite.rgba'), Buffer.from(c.data.buffer, c.data.byteOffset, c.data.byteLength));
fs.writeFileSync(path.join(out, 'dump.json'), JSON.stringify({ width: psd.width, height: psd.height, layers, composite: { pixels: 'composite.rgba' } }));
