// The WebAssembly module and its memory: loading it in Node and in browsers
// (and through bundlers, which see the `new URL(..., import.meta.url)` of
// the .wasm and ship it), and the few helpers every call needs.
//
// The module is standalone: it imports nothing but a memory growth notice
// and three system calls, all answered here.

const WASM_URL = new URL('../wasm/zqpsd.wasm', import.meta.url);

// Bytes for the largest record a call passes (zqpsd_layer_info) and a few
// out-arguments after it.
const ARGS_SIZE = 256;
// Room for the library's reason a call failed (it cuts them at 200 bytes).
const REASON_SIZE = 256;

const isNode = typeof process === 'object' && typeof process.versions?.node === 'string';

async function fetchWasm(source)
{
    if (source instanceof WebAssembly.Module) return source;
    if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
    const url = source === undefined ? WASM_URL : new URL(String(source), WASM_URL);
    if (url.protocol === 'file:' && isNode) {
        // Node's fetch reads no files; its file system does. Hidden from
        // bundlers, which would otherwise try to ship node:fs to a browser.
        const fs = 'node:fs/promises';
        const { readFile } = await import(/* webpackIgnore: true */ /* @vite-ignore */ fs);
        return WebAssembly.compile(await readFile(url));
    }
    const response = await fetch(url);
    if (!response.ok) throw new Error(`zqpsd: cannot load ${url}: HTTP ${response.status}`);
    if (typeof WebAssembly.compileStreaming === 'function' &&
        response.headers.get('content-type') === 'application/wasm') {
        return WebAssembly.compileStreaming(response);
    }
    return WebAssembly.compile(await response.arrayBuffer());
}

// One instance of the module: its exports, views of its memory (renewed
// whenever the memory grows, which detaches the old ones) and a scratch
// area for call arguments and decoded images.
export class Native {
    constructor(instance)
    {
        this.exports = instance.exports;
        this.memory = instance.exports.memory;
        this.refreshViews();
        this.scratch = 0;
        this.scratchSize = 0;
        // Room for a call's records and out-arguments, kept for the
        // instance's life.
        this.args = this.malloc(ARGS_SIZE);
        this.reason = this.malloc(REASON_SIZE);
        this.utf8 = new TextDecoder('utf-8');
        this.encoder = new TextEncoder();
    }

    static async load(source)
    {
        const module = await fetchWasm(source);
        let instance = null;
        let native = null;
        const imports = {
            env: {
                emscripten_notify_memory_growth: () => native?.refreshViews(),
            },
            wasi_snapshot_preview1: {
                // No environment: the module's settings come from its
                // JavaScript side.
                environ_sizes_get: (countPointer, sizePointer) => {
                    const words = new Uint32Array(instance.exports.memory.buffer);
                    words[countPointer >>> 2] = 0;
                    words[sizePointer >>> 2] = 0;
                    return 0;
                },
                environ_get: () => 0,
                proc_exit: (code) => {
                    throw new WebAssembly.RuntimeError(`zqpsd: the module stopped (exit ${code})`);
                },
            },
        };
        instance = await WebAssembly.instantiate(module, imports);
        instance.exports._initialize();
        native = new Native(instance);
        return native;
    }

    refreshViews()
    {
        const buffer = this.memory.buffer;
        this.u8 = new Uint8Array(buffer);
        this.i32 = new Int32Array(buffer);
        this.u32 = new Uint32Array(buffer);
        this.f64 = new Float64Array(buffer);
    }

    // Views go stale when the module's memory grows during a call.
    heap()
    {
        if (this.u8.buffer !== this.memory.buffer) this.refreshViews();
        return this;
    }

    malloc(size)
    {
        const pointer = this.exports.malloc(Math.max(1, size)) >>> 0;
        if (pointer === 0) return 0;
        this.heap();
        return pointer;
    }

    free(pointer)
    {
        if (pointer !== 0) this.exports.free(pointer);
    }

    // A scratch area of at least size bytes, kept and grown for the next
    // calls: decoding into it saves an allocation per image. 0 when memory
    // runs out.
    scratchArea(size)
    {
        if (size > this.scratchSize) {
            this.free(this.scratch);
            this.scratch = 0;
            this.scratchSize = 0;
            const pointer = this.malloc(size);
            if (pointer === 0) return 0;
            this.scratch = pointer;
            this.scratchSize = size;
        }
        return this.scratch;
    }

    // Copies bytes into the module's memory; 0 when memory runs out.
    copyIn(bytes)
    {
        const pointer = this.malloc(bytes.byteLength);
        if (pointer !== 0) this.heap().u8.set(bytes, pointer);
        return pointer;
    }

    // A zero-terminated UTF-8 copy of text in the module's memory (to be
    // freed), or 0 for null.
    string(text)
    {
        if (text === null || text === undefined) return 0;
        const bytes = this.encoder.encode(String(text));
        const pointer = this.malloc(bytes.length + 1);
        if (pointer === 0) return 0;
        const u8 = this.heap().u8;
        u8.set(bytes, pointer);
        u8[pointer + bytes.length] = 0;
        return pointer;
    }

    // The text of a status code (zqpsd.h's table).
    statusText(status)
    {
        return this.readCString(this.exports.zqpsd_js_status_text(status));
    }

    // Why the document API's last call failed with status: the library's
    // reason when that call is the last failure it keeps, else the
    // status's text.
    reasonFor(status)
    {
        const kept = this.exports.zqpsd_last_error(this.reason, REASON_SIZE);
        return kept === status ? this.readCString(this.reason) : this.statusText(status);
    }

    readString(pointer, size)
    {
        return this.utf8.decode(this.heap().u8.subarray(pointer, pointer + size));
    }

    readCString(pointer)
    {
        const u8 = this.heap().u8;
        let end = pointer;
        while (u8[end] !== 0) end++;
        return this.utf8.decode(u8.subarray(pointer, end));
    }
}
