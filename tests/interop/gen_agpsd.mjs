// Direction "peer writes, we read": writes PSD files with ag-psd, with
// RLE channels (its own encoder) and with raw channels (passed through as
// rawData), and next to each file a scene.json with what the library's
// reader must see: layer bounds, names, flags, and each layer's pixels with
// any enabled user mask applied to alpha, as RGBA.
// Usage: node gen_agpsd.mjs OUT_DIR
import fs from 'node:fs';
import path from 'node:path';
import { writePsdBuffer } from 'ag-psd';
import { makePixels } from './scenes.mjs';

const out = process.argv[2];

function layer(name, left, top, width, height, kind, seed, extra = {}) {
  return { name, left, top, width, height, kind, seed, ...extra };
}

const scenes = [
  { name: 'one-pixel', width: 1, height: 1, layers: [layer('a', 0, 0, 1, 1, 'opaque-noisy', 1)] },
  {
    name: 'noisy-and-hidden', width: 37, height: 23, layers: [
      layer('Background', 0, 0, 37, 23, 'opaque-noisy', 2),
      layer('Noise', 3, 2, 20, 15, 'noisy', 3, { opacity: 128 / 255 }),
      layer('Hidden', 10, 5, 7, 9, 'alpha', 4, { hidden: true, blendMode: 'multiply' }),
    ],
  },
  {
    name: 'past-the-canvas', width: 20, height: 16, layers: [
      layer('Left top', -5, -4, 12, 9, 'alpha', 5),
      layer('Right bottom', 15, 12, 11, 8, 'noisy', 6),
    ],
  },
  {
    name: 'flat-and-wide', width: 300, height: 3, layers: [
      layer('Flat', 0, 0, 300, 3, 'flat', 7),
      layer('Wide noisy', 0, 1, 300, 2, 'noisy', 8),
    ],
  },
  {
    name: 'latin1-names', width: 8, height: 8, layers: [
      layer('Caf\u00e9 \u00fcber \u00c5ngstr\u00f6m', 0, 0, 8, 8, 'alpha', 9),
      layer('x'.repeat(67), 1, 1, 3, 3, 'opaque-noisy', 10),
    ],
  },
  {
    name: 'user-masks', width: 24, height: 18, layers: [
      layer('Masked', 2, 2, 16, 12, 'alpha', 11,
        { mask: { left: 6, top: -1, width: 14, height: 8, defaultColor: 128, seed: 12 } }),
      layer('Mask off', 0, 0, 10, 10, 'opaque-noisy', 13,
        { mask: { left: 0, top: 0, width: 5, height: 5, defaultColor: 0, seed: 14, disabled: true } }),
      layer('Mask inside', 4, 4, 12, 10, 'noisy', 15,
        { mask: { left: 6, top: 6, width: 4, height: 3, defaultColor: 255, seed: 16 } }),
    ],
  },
];

function planes(data, count) {
  const out = [0, 1, 2, 3].map(() => new Uint8Array(count));
  for (let i = 0; i < count; i++) for (let c = 0; c < 4; c++) out[c][i] = data[4 * i + c];
  return out;
}

function maskSamples(m) {
  const rgba = makePixels(m.width, m.height, 'noisy', m.seed);
  const samples = new Uint8Array(m.width * m.height);
  for (let i = 0; i < samples.length; i++) samples[i] = rgba[4 * i];
  return samples;
}

// The reader's result: alpha scaled by mask samples inside the mask
// rectangle and by the default colour outside it, each step truncating.
function expectedPixels(l, data) {
  const result = Uint8Array.from(data);
  if (!l.mask || l.mask.disabled) return result;
  const m = l.mask;
  const samples = maskSamples(m);
  for (let y = 0; y < l.height; y++) {
    for (let x = 0; x < l.width; x++) {
      const mx = l.left + x - m.left;
      const my = l.top + y - m.top;
      const inside = mx >= 0 && my >= 0 && mx < m.width && my < m.height;
      const factor = inside ? samples[my * m.width + mx] : m.defaultColor;
      const k = 4 * (y * l.width + x) + 3;
      result[k] = Math.floor((result[k] * factor) / 255);
    }
  }
  return result;
}

function latin1Hex(text) {
  return Buffer.from(text, 'latin1').toString('hex');
}

const blendKeys = { normal: 'norm', multiply: 'mul ' };

for (const compression of ['rle', 'raw']) {
  for (const scene of scenes) {
    const dir = path.join(out, `ag-psd-${compression}-${scene.name}`);
    fs.mkdirSync(dir, { recursive: true });
    const composite = makePixels(scene.width, scene.height, 'opaque-noisy', 1000);
    const psd = { width: scene.width, height: scene.height, imageData: { width: scene.width, height: scene.height, data: composite }, children: [] };
    const expected = { scene: `ag-psd-${compression}-${scene.name}`, peer: 'ag-psd', width: scene.width, height: scene.height, layers: [], composite: 'expected-composite.rgba' };
    fs.writeFileSync(path.join(dir, 'expected-composite.rgba'), composite);
    scene.layers.forEach((l, index) => {
      const data = makePixels(l.width, l.height, l.kind, l.seed);
      const child = {
        name: l.name, left: l.left, top: l.top, right: l.left + l.width, bottom: l.top + l.height,
        hidden: !!l.hidden, opacity: l.opacity ?? 1, blendMode: l.blendMode ?? 'normal',
      };
      if (l.mask) {
        const m = l.mask;
        const samples = maskSamples(m);
        const maskRgba = new Uint8ClampedArray(samples.length * 4);
        for (let i = 0; i < samples.length; i++) {
          maskRgba.fill(samples[i], 4 * i, 4 * i + 3);
          maskRgba[4 * i + 3] = 255;
        }
        child.mask = {
          left: m.left, top: m.top, right: m.left + m.width, bottom: m.top + m.height,
          defaultColor: m.defaultColor, disabled: !!m.disabled,
          imageData: { width: m.width, height: m.height, data: maskRgba },
        };
      }
      if (compression === 'raw' && !l.mask) {
        const [r, g, b, a] = planes(data, l.width * l.height);
        child.rawData = {
          colorMode: 3, bitsPerChannel: 8, large: false, channels: [
            { id: -1, compression: 0, data: a }, { id: 0, compression: 0, data: r },
            { id: 1, compression: 0, data: g }, { id: 2, compression: 0, data: b },
          ],
        };
      } else {
        child.imageData = { width: l.width, height: l.height, data };
      }
      psd.children.push(child);
      const file = `expected-layer-${index}.rgba`;
      fs.writeFileSync(path.join(dir, file), expectedPixels(l, data));
      expected.layers.push({
        name: latin1Hex(l.name), bounds: [l.left, l.top, l.left + l.width, l.top + l.height],
        visible: l.hidden ? 0 : 1, opacity: Math.round((l.opacity ?? 1) * 255),
        blend: Buffer.from(blendKeys[l.blendMode ?? 'normal']).toString('hex'), pixels: file,
      });
    });
    fs.writeFileSync(path.join(dir, 'file.psd'), writePsdBuffer(psd, { noBackground: true }));
    fs.writeFileSync(path.join(dir, 'scene.json'), JSON.stringify(expected, null, 1));
  }
}
console.log(`ag-psd scenes written to ${out}`);
