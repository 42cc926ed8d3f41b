// zqpsd for JavaScript: layered Photoshop documents read and written by the
// zqpsd library, compiled to WebAssembly.
//
//   import * as zqpsd from 'zqpsd';
//   const doc = await zqpsd.open(arrayBuffer);
//   for (const layer of doc.layers) new ImageData(layer.rgba(), layer.width);
//   doc.close();
//   const bytes = await zqpsd.write({ width, height, layers: [...] });
import { blendModeKey, blendModeName } from './blend_modes.js';
import { Document, Layer, openDocument, openFilled, openStreamed } from './document.js';
import { ZqpsdError } from './errors.js';
import { Native } from './native.js';
import { writeDocument } from './writer.js';

export { blendModeKey, blendModeName, Document, Layer, ZqpsdError };

// A loaded module: its calls are synchronous, for code that reads many
// documents or runs in a worker.
export class Zqpsd {
    constructor(native)
    {
        this.native = native;
        const version = native.exports.zqpsd_get_version();
        this.version = `${Math.floor(version / 100)}.${Math.floor(version / 10) % 10}.${version % 10}`;
    }

    // Opens a document from an ArrayBuffer, a typed array or a DataView
    // (copied: the caller may reuse it at once).
    open(data)
    {
        return openDocument(this.native, data);
    }

    // Writes a document (see write below) and returns its bytes.
    write(description)
    {
        return writeDocument(this.native, description);
    }
}

let loading = null;

// Loads the module once; later calls get the same one. options.wasm is
// where the .wasm is (a URL or path, its bytes, or a compiled
// WebAssembly.Module) when it is not beside the package's sources.
export function init(options = {})
{
    if (options.wasm === undefined && loading !== null) return loading;
    const load = Native.load(options.wasm).then((native) => new Zqpsd(native));
    // The first module loaded is the one open() and write() use.
    if (loading === null) {
        loading = load;
        load.catch(() => {
            if (loading === load) loading = null;
        });
    }
    return load;
}

// A Blob's bytes, read chunk by chunk into the module's memory.
async function openBlob(native, blob)
{
    const reader = blob.stream().getReader();
    try {
        return await openStreamed(native, blob.size, async () => {
            const { done, value } = await reader.read();
            return done ? null : value;
        });
    } finally {
        reader.releaseLock();
    }
}

// Opens a document: an ArrayBuffer, a typed array, a DataView, a Blob (a
// File) or a fetch Response.
export async function open(data)
{
    const zqpsd = await init();
    if (typeof Blob !== 'undefined' && data instanceof Blob) return openBlob(zqpsd.native, data);
    if (typeof Response !== 'undefined' && data instanceof Response) {
        return openBlob(zqpsd.native, await data.blob());
    }
    return zqpsd.open(data);
}

// Node: opens the document at path, read straight into the module's memory.
export async function openFile(path)
{
    const zqpsd = await init();
    const fs = 'node:fs/promises';
    const { open: openFileHandle } = await import(/* webpackIgnore: true */ /* @vite-ignore */ fs);
    const file = await openFileHandle(path, 'r');
    try {
        const { size } = await file.stat();
        return await openFilled(zqpsd.native, size, async (heap, offset, count, position) =>
            (await file.read(heap, offset, count, position)).bytesRead, 64 << 20, true);
    } finally {
        await file.close();
    }
}

export async function write(description)
{
    const zqpsd = await init();
    return zqpsd.write(description);
}
