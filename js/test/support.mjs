// What the package's tests share: where the corpus, the native library's
// dump program and the benchmark documents are, and small pixel helpers.
import { spawnSync } from 'node:child_process';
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
