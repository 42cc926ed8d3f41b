// What the package's tests share: where the corpus, the native library's
// dump program and the benchmark documents are, and small pixel helpers.
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const JS_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const ROOT = path.dirname(JS_DIR);

// The real-world files: ZQPSD_CORPUS, else ../shared/corpus beside the
// project; null when absent (the tests that need them skip).
export function corpusDir()
{
    const dir = process.env.ZQPSD_CORPUS ?? path.join(ROOT, '..', 'shared', 'corpus');
    return fs.existsSync(dir) ? dir : null;
}

export function corpusFiles()
{
    const dir = corpusDir();
    if (dir === null) return [];
    return fs.readdirSync(dir).filter((f) => f.endsWith('.psd')).sort().map((f) => path.join(dir, f));
}

// The native library's dump program (js/test/native/dump_document.c), which
// scripts/test-js.sh builds and names in ZQPSD_NATIVE_DUMP.
export const NATIVE_DUMP = process.env.ZQPSD_NATIVE_DUMP ?? null;

export function tempDir(prefix = 'zqpsd-js-')
{
    return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// What the native library reads in file: its JSON, and with dir the images
// it decoded, in dir.
export function nativeDump(file, dir)
{
    const args = dir ? [file, dir] : [file];
    const done = spawnSync(NATIVE_DUMP, args, { encoding: 'utf8', maxBuffer: 1 << 26 });
    if (done.status !== 0) throw new Error(`dump_document ${file}: ${done.stderr}`);
    return JSON.parse(done.stdout);
}

export function rect(bounds)
{
    return [bounds.left, bounds.top, bounds.right, bounds.bottom];
}

// The first difference between two byte arrays, as text, or null.
export function firstDifference(actual, expected)
{
    if (actual.length !== expected.length) return `length ${actual.length}, expected ${expected.length}`;
    const a = Buffer.from(actual.buffer, actual.byteOffset, actual.byteLength);
    const b = Buffer.from(expected.buffer, expected.byteOffset, expected.byteLength);
    if (a.equals(b)) return null;
    for (let i = 0; i < a.length; i++) {
        if (a[i] !== b[i]) return `byte ${i}: ${a[i]}, expected ${b[i]}`;
    }
    return null;
}

export function sha256(data)
{
    return crypto.createHash('sha256').update(data).digest('hex');
}

// The benchmark documents of bench/compare (bench/compare-peers/run.py
// caches them in build-bench/compare/documents), or ZQPSD_BENCH_DOCUMENTS:
// { kind: folder } of those present.
export function benchDocuments()
{
    const root = process.env.ZQPSD_BENCH_DOCUMENTS ??
        path.join(ROOT, 'build-bench', 'compare', 'documents');
    const found = {};
    if (!fs.existsSync(root)) return found;
    for (const name of fs.readdirSync(root).sort()) {
        const match = /^(photo|flat|many)-seed\d+-[0-9a-f]+$/.exec(name);
        if (match && fs.existsSync(path.join(root, name, 'images.tsv'))) {
            found[match[1]] = path.join(root, name);
        }
    }
    return found;
}

// The images.tsv of a benchmark document: its size and the source images,
// the composite (index -1) first.
export function benchImages(dir)
{
    const [head, ...rest] = fs.readFileSync(path.join(dir, 'images.tsv'), 'utf8').trimEnd().split('\n');
    const [, width, height] = head.split('\t');
    return {
        width: +width, height: +height,
        images: rest.map((line) => {
            const [index, left, top, right, bottom, file, name] = line.split('\t');
            return { index: +index, bounds: [+left, +top, +right, +bottom], file: path.join(dir, file), name };
        }),
    };
}
