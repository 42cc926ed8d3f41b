// The seeded content of the three benchmark documents, as RGBA layers and an
// opaque composite (every layer blended over white in stack order).
//  - photo: 4096 x 4096, 8 full-canvas layers of smooth gradients plus
//    noise; the odd layers have a noisy alpha, the even ones are opaque.
//  - flat: 4096 x 4096, 8 full-canvas layers of UI-like content: an opaque
//    background with panels, then layers of panels, discs with smooth edges
//    and text-like strokes over transparent pixels.
//  - many: 2048 x 2048, 300 layers of 64 to 256 pixels a side scattered over
//    the canvas: every third photo-like (half of those with a noisy alpha),
//    the others flat shapes.
import { rng } from '../../tests/interop/scenes.mjs';

export const KINDS = ['photo', 'flat', 'many'];

// A smooth curve over n pixels: a sum of three sines of long periods.
function smoothCurve(n, rand, amplitude)
{
    const waves = [0, 1, 2].map(() => ({
        k: (2 * Math.PI) / (300 + rand() * 3700),
        phase: rand() * 2 * Math.PI,
        a: (amplitude * (0.3 + rand() * 0.7)) / 3,
    }));
    const curve = new Float32Array(n);
    for (let i = 0; i < n; i++) {
        let v = 0;
        for (const w of waves) v += w.a * Math.sin(w.k * i + w.phase);
        curve[i] = v;
    }
    return curve;
}

// Smooth gradients plus noise of +-6 per colour byte; with noisyAlpha the
// alpha is a smooth field plus noise of +-40, clamped, so it reaches 0 and
// 255 as well as everything between.
function photoLayer(width, height, rand, noisyAlpha)
{
    const data = new Uint8ClampedArray(width * height * 4);
    const fields = [0, 1, 2, 3].map((c) => {
        const alpha = c === 3;
        return {
            base: alpha ? 128 : 40 + rand() * 176,
            rows: smoothCurve(height, rand, alpha ? 110 : 70),
            cols: smoothCurve(width, rand, alpha ? 110 : 70),
            span: alpha ? 81 : 13,
        };
    });
    const channels = noisyAlpha ? 4 : 3;
    if (!noisyAlpha) for (let i = 3; i < data.length; i += 4) data[i] = 255;
    for (let y = 0; y < height; y++) {
        for (let c = 0; c < channels; c++) {
            const f = fields[c];
            const row = f.base + f.rows[y] - (f.span - 1) / 2;
            const span = f.span;
            const cols = f.cols;
            let i = 4 * y * width + c;
            for (let x = 0; x < width; x++, i += 4) {
                const noise = ((rand() * 256) | 0) * span >> 8;
                data[i] = row + cols[x] + noise;
            }
        }
    }
    return data;
}

function colour(rand)
{
    return [(rand() * 256) | 0, (rand() * 256) | 0, (rand() * 256) | 0];
}

// Paints one pixel over what the layer holds ("over", colour not
// premultiplied), alpha 0 to 255.
function paint(data, i, [r, g, b], alpha)
{
    if (alpha <= 0) return;
    const below = data[i + 3] * (255 - alpha) / 255;
    const out = alpha + below;
    data[i] = (r * alpha + data[i] * below) / out;
    data[i + 1] = (g * alpha + data[i + 1] * below) / out;
    data[i + 2] = (b * alpha + data[i + 2] * below) / out;
    data[i + 3] = out;
}

function clip(v, n)
{
    return Math.max(0, Math.min(n, Math.round(v)));
}

function fillRect(layer, left, top, right, bottom, rgb, alpha)
{
    const { data, width, height } = layer;
    const x0 = clip(left, width), x1 = clip(right, width);
    const y0 = clip(top, height), y1 = clip(bottom, height);
    for (let y = y0; y < y1; y++) {
        for (let x = x0; x < x1; x++) paint(data, 4 * (y * width + x), rgb, alpha);
    }
}

// A panel: a filled rectangle with a two-pixel border of a darker colour.
function panel(layer, left, top, w, h, rand, alpha)
{
    const fill = colour(rand);
    const border = fill.map((v) => v >> 1);
    fillRect(layer, left, top, left + w, top + h, border, alpha);
    fillRect(layer, left + 2, top + 2, left + w - 2, top + h - 2, fill, alpha);
}

// A disc whose edge pixels are covered in proportion to their distance.
function disc(layer, cx, cy, radius, rand)
{
    const { data, width, height } = layer;
    const rgb = colour(rand);
    const y0 = clip(cy - radius - 1, height), y1 = clip(cy + radius + 1, height);
    const x0 = clip(cx - radius - 1, width), x1 = clip(cx + radius + 1, width);
    for (let y = y0; y < y1; y++) {
        for (let x = x0; x < x1; x++) {
            const coverage = Math.min(1, radius + 0.5 - Math.hypot(x + 0.5 - cx, y + 0.5 - cy));
            if (coverage > 0) paint(data, 4 * (y * width + x), rgb, Math.round(255 * coverage));
        }
    }
}

// Lines of glyph-like marks: each glyph a few strokes of two to three
// pixels, with a half-covered column on its right edge.
function text(layer, left, top, w, h, rand)
{
    const rgb = colour(rand).map((v) => v >> 2);
    const lineHeight = 24 + ((rand() * 17) | 0);
    const size = lineHeight - 8;
    for (let y = top; y + size <= top + h; y += lineHeight) {
        for (let x = left; x + 20 <= left + w;) {
            if (rand() < 0.15) {
                x += 12;
                continue;
            }
            const gw = 8 + ((rand() * 12) | 0);
            const stroke = 2 + ((rand() * 2) | 0);
            const marks = (rand() * 16) | 0;
            fillRect(layer, x, y, x + stroke, y + size, rgb, 255);
            fillRect(layer, x + stroke, y, x + stroke + 1, y + size, rgb, 128);
            if (marks & 1) fillRect(layer, x, y, x + gw, y + stroke, rgb, 255);
            if (marks & 2) fillRect(layer, x, y + (size >> 1), x + gw, y + (size >> 1) + stroke, rgb, 255);
            if (marks & 4) fillRect(layer, x, y + size - stroke, x + gw, y + size, rgb, 255);
            if (marks & 8) fillRect(layer, x + gw - stroke, y, x + gw, y + size, rgb, 255);
            x += gw + 4;
        }
    }
}

function emptyLayer(width, height)
{
    return { width, height, data: new Uint8ClampedArray(width * height * 4) };
}

function flatLayer(width, height, rand, index)
{
    const layer = emptyLayer(width, height);
    const between = (a, b) => a + rand() * (b - a);
    if (index === 0) {
        fillRect(layer, 0, 0, width, height, colour(rand), 255);
        for (let k = 0; k < 6; k++) {
            panel(layer, between(0, width - 800), between(0, height - 600), between(300, 1600),
                between(200, 1200), rand, 255);
        }
        return layer.data;
    }
    for (let k = 0; k < 3; k++) {
        panel(layer, between(0, width - 1000), between(0, height - 800), between(200, 1400),
            between(100, 900), rand, rand() < 0.5 ? 255 : 200);
    }
    for (let k = 0; k < 4; k++) {
        disc(layer, between(0, width), between(0, height), between(40, 400), rand);
    }
    const tw = between(600, 2000), th = between(300, 1200);
    text(layer, between(0, width - tw), between(0, height - th), tw, th, rand);
    return layer.data;
}

// A small flat layer: a panel or a disc with transparent pixels around it,
// sometimes with a little text on it.
function smallShape(width, height, rand)
{
    const layer = emptyLayer(width, height);
    if (rand() < 0.5) {
        panel(layer, 4, 4, width - 8, height - 8, rand, rand() < 0.5 ? 255 : 200);
        if (width > 100 && height > 60) text(layer, 10, 10, width - 20, height - 20, rand);
    } else {
        disc(layer, width / 2, height / 2, Math.min(width, height) / 2 - 2, rand);
    }
    return layer.data;
}

function compositeOver(composite, docWidth, layer)
{
    const { left, top, width, height, data } = layer;
    for (let y = 0; y < height; y++) {
        let s = 4 * y * width;
        let d = 4 * ((top + y) * docWidth + left);
        for (let x = 0; x < width; x++, s += 4, d += 4) {
            const a = data[s + 3];
            if (a === 0) continue;
            for (let c = 0; c < 3; c++) {
                composite[d + c] = ((data[s + c] * a + composite[d + c] * (255 - a) + 127) / 255) | 0;
            }
        }
    }
}

// Returns { width, height, layers: [{ name, left, top, width, height, data }],
// composite } for one kind and seed.
export function makeDocument(kind, seed)
{
    const rand = rng(seed * 7919 + KINDS.indexOf(kind));
    const layers = [];
    let width = 4096, height = 4096;
    if (kind === 'photo') {
        for (let i = 0; i < 8; i++) {
            layers.push({ name: `Photo ${i}`, left: 0, top: 0, width, height,
                data: photoLayer(width, height, rand, i % 2 === 1) });
        }
    } else if (kind === 'flat') {
        for (let i = 0; i < 8; i++) {
            layers.push({ name: `Flat ${i}`, left: 0, top: 0, width, height,
                data: flatLayer(width, height, rand, i) });
        }
    } else if (kind === 'many') {
        width = height = 2048;
        for (let i = 0; i < 300; i++) {
            const w = 64 + ((rand() * 193) | 0), h = 64 + ((rand() * 193) | 0);
            const left = (rand() * (width - w + 1)) | 0, top = (rand() * (height - h + 1)) | 0;
            const data = i % 3 === 0 ? photoLayer(w, h, rand, i % 6 === 3) : smallShape(w, h, rand);
            layers.push({ name: `Small ${i}`, left, top, width: w, height: h, data });
        }
    } else {
        throw new Error(`unknown document kind ${kind}`);
    }
    const composite = new Uint8ClampedArray(width * height * 4).fill(255);
    for (const layer of layers) compositeOver(composite, width, layer);
    return { width, height, layers, composite };
}
