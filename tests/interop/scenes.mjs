// Seeded test images shared by the ag-psd scripts: deterministic noise,
// flat areas and transparency, as RGBA bytes.
export function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// kind: 'noisy' (every byte random), 'flat' (one colour), 'alpha' (random
// colour, alpha from a small set that includes 0 and 255), 'opaque-noisy'.
export function makePixels(width, height, kind, seed) {
  const rand = rng(seed);
  const data = new Uint8ClampedArray(width * height * 4);
  const flat = [Math.floor(rand() * 256), Math.floor(rand() * 256), Math.floor(rand() * 256)];
  const alphas = [0, 1, 2, 127, 128, 254, 255];
  for (let i = 0; i < width * height; i++) {
    for (let c = 0; c < 3; c++) {
      data[4 * i + c] = kind === 'flat' ? flat[c] : Math.floor(rand() * 256);
    }
    if (kind === 'noisy') data[4 * i + 3] = Math.floor(rand() * 256);
    else if (kind === 'alpha') data[4 * i + 3] = alphas[Math.floor(rand() * alphas.length)];
    else data[4 * i + 3] = 255;
  }
  return data;
}
