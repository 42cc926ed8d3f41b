// An open document: its layers and tree, and their pixels decoded by the
// module. The file's bytes are copied into the module's memory once, at
// open; every pixel read decodes from there.
import { blendModeName } from './blend_modes.js';
import { Status, unavailable, ZqpsdError } from './errors.js';
import {
    LAYER_GROUP_END, LAYER_GROUP_START, LAYER_INFO_SIZE, PIXELS_NO_MASK,
    PIXELS_RGBA, readDocumentInfo, readLayerInfo,
} from './layouts.js';

// A handle that the program drops without close() is closed when the
// document is collected.
const collected = new FinalizationRegistry(({ native, handle, data }) => {
    native.exports.zqpsd_close(handle);
    native.free(data);
});

// Image sizes are bytes of the module's 32-bit memory.
const LARGEST_IMAGE = 2 ** 32 - 2 ** 16;

export function check(native, status, operation)
{
    if (status !== 0) {
        throw new ZqpsdError(status, native.readCString(native.exports.zqpsd_js_status_text(status)),
            operation);
    }
}

function imageBytes(native, width, height, bytesPerPixel, operation)
{
    const size = width * height * bytesPerPixel;
    if (size > LARGEST_IMAGE) check(native, Status.NO_MEMORY, operation);
    return size;
}

// Copies size bytes decoded at pointer into `into` (which must hold them)
// or a new array of the given type.
function copyOut(native, pointer, size, into, Type, operation)
{
    if (size === 0) return into ?? new Type(0);
    const source = native.heap().u8.subarray(pointer, pointer + size);
    if (into === undefined) return new Type(source.slice().buffer);
    if (!ArrayBuffer.isView(into) || into.byteLength < size) {
        check(native, Status.BUFFER_TOO_SMALL, operation);
    }
    new Uint8Array(into.buffer, into.byteOffset, size).set(source);
    return into;
}

function pixelFlags(options)
{
    return PIXELS_RGBA | (options?.applyMask === false ? PIXELS_NO_MASK : 0);
}

// The colour mode names of the PSD header's mode numbers.
const MODES = ['bitmap', 'grayscale', 'indexed', 'rgb', 'cmyk', '', '', 'multichannel', 'duotone',
    'lab'];

export class Layer {
    constructor(document, index, info, name)
    {
        this.document = document;
        this.index = index;
        this.name = name;
        this.kind = info.kind === LAYER_GROUP_START ? 'group' : 'pixel';
        this.bounds = info.bounds;
        this.visible = info.visible;
        this.opacity = info.opacity;
        this.fillOpacity = info.fillOpacity;
        this.blendKey = info.blendKey;
        this.blendMode = blendModeName(info.blendKey);
        this.clipping = info.clipping;
        this.hasMask = info.hasMask;
        this.maskBounds = info.maskBounds;
        this.maskEnabled = info.maskEnabled;
        this.maskDefaultColor = info.maskDefaultColor;
        this.groupId = info.groupId;
        this.parent = null;
        if (this.kind === 'group') {
            this.children = [];
            this.closed = info.groupClosed;
        }
    }

    get left() { return this.bounds.left; }
    get top() { return this.bounds.top; }
    get width() { return Math.max(0, this.bounds.right - this.bounds.left); }
    get height() { return Math.max(0, this.bounds.bottom - this.bounds.top); }

    // The layer's own pixels over its bounds, RGBA, colour not premultiplied,
    // the user mask applied unless applyMask is false; never opacity, blend
    // mode or visibility. `into` is an array to fill instead of a new one.
    rgba(options = {})
    {
        const size = 4 * this.width * this.height;
        const pixels = this.decode(options);
        return copyOut(this.document.native, pixels, size, options.into, Uint8ClampedArray,
            `rgba() of layer ${this.index}`);
    }

    // The same pixels without a copy: a view of the module's memory, valid
    // until the next call into the package (which may decode over it, or
    // grow the memory and leave the view empty).
    rgbaView(options = {})
    {
        // The memory's buffer after the decode, which may have grown it.
        const pixels = this.decode(options);
        return new Uint8ClampedArray(this.document.native.memory.buffer, pixels,
            4 * this.width * this.height);
    }

    // Decodes into the module's scratch area; returns where.
    decode(options)
    {
        const doc = this.document;
        const operation = `pixels of layer ${this.index}`;
        const native = doc.native;
        const size = imageBytes(native, this.width, this.height, 4, operation);
        if (size === 0) return 0;
        const pixels = native.scratchArea(size);
        if (pixels === 0) check(native, Status.NO_MEMORY, operation);
        check(native, native.exports.zqpsd_read_layer(doc.handle(), this.index, pixels,
            4 * this.width, size, pixelFlags(options)), operation);
        return pixels;
    }

    // The user mask: one byte per pixel of maskBounds, and what lies outside
    // them (defaultColor); null for a layer without one.
    mask()
    {
        if (!this.hasMask) return null;
        const doc = this.document;
        const native = doc.native;
        const operation = `mask() of layer ${this.index}`;
        const { left, top, right, bottom } = this.maskBounds;
        const width = Math.max(0, right - left);
        const height = Math.max(0, bottom - top);
        const size = imageBytes(native, width, height, 1, operation);
        let data = new Uint8Array(0);
        if (size > 0) {
            const plane = native.scratchArea(size);
            if (plane === 0) check(native, Status.NO_MEMORY, operation);
            check(native, native.exports.zqpsd_read_layer_mask(doc.handle(), this.index, plane,
                width, size), operation);
            data = copyOut(native, plane, size, undefined, Uint8Array, operation);
        }
        return { left, top, right, bottom, width, height, defaultColor: this.maskDefaultColor,
            enabled: this.maskEnabled, data };
    }

    // The layer (a group with its members) composited on its own.
    render()
    {
        throw unavailable('layer.render()');
    }
}

export class Document {
    constructor(native, handle, data)
    {
        this.native = native;
        this.handle_ = handle;
        this.data_ = data;
        const token = {};
        this.token_ = token;
        collected.register(this, { native, handle, data }, token);

        const infoPointer = native.args;
        check(native, native.exports.zqpsd_get_document_info(handle, infoPointer), 'open');
        const info = readDocumentInfo(native.heap(), infoPointer);
        this.width = info.width;
        this.height = info.height;
        // The library opens RGB documents of 8 bits per channel.
        this.mode = MODES[3];
        this.depth = 8;
        this.channels = info.channels;
        this.hasRealComposite = info.hasRealComposite;
        this.resolution = info.hasResolution
            ? { horizontal: info.horizontalResolution, vertical: info.verticalResolution } : null;
        this.layers = [];
        this.tree = [];
        try {
            this.readLayers(info.layerCount);
        } catch (error) {
            this.close();
            throw error;
        }
    }

    readLayers(count)
    {
        const native = this.native;
        const infoPointer = native.args;
        const sizePointer = native.args + LAYER_INFO_SIZE;
        const byIndex = new Map();
        const parents = [];
        for (let index = 0; index < count; index++) {
            check(native, native.exports.zqpsd_get_layer_info(this.handle_, index, infoPointer),
                'layer information');
            const info = readLayerInfo(native.heap(), infoPointer);
            if (info.kind === LAYER_GROUP_END) continue;
            const capacity = info.nameSize + 1;
            const name = native.malloc(capacity);
            if (name === 0) check(native, Status.NO_MEMORY, 'layer name');
            try {
                check(native, native.exports.zqpsd_get_layer_name(this.handle_, index, name,
                    capacity, sizePointer), 'layer name');
                const layer = new Layer(this, index, info, native.readString(name, info.nameSize));
                this.layers.push(layer);
                byIndex.set(index, layer);
                parents.push(info.parent);
            } finally {
                native.free(name);
            }
        }
        // In file order a group's record follows its members: link once all
        // are made. Children stay in file order, bottom first.
        this.layers.forEach((layer, k) => {
            const parent = byIndex.get(parents[k]) ?? null;
            layer.parent = parent;
            (parent ? parent.children : this.tree).push(layer);
        });
    }

    handle()
    {
        if (this.handle_ === 0) throw new Error('zqpsd: the document is closed');
        return this.handle_;
    }

    // The merged image the file stores, RGBA over the whole canvas. Where
    // its alpha is below 255 the colour is as stored: blended with white.
    composite(options = {})
    {
        return copyOut(this.native, this.decodeComposite(options), 4 * this.width * this.height,
            options.into, Uint8ClampedArray, 'composite()');
    }

    // The same without a copy, valid as Layer.rgbaView's.
    compositeView(options = {})
    {
        const pixels = this.decodeComposite(options);
        return new Uint8ClampedArray(this.native.memory.buffer, pixels, 4 * this.width * this.height);
    }

    decodeComposite(options)
    {
        const native = this.native;
        const size = imageBytes(native, this.width, this.height, 4, 'composite');
        const pixels = native.scratchArea(size);
        if (pixels === 0) check(native, Status.NO_MEMORY, 'composite');
        check(native, native.exports.zqpsd_read_composite(this.handle(), pixels, 4 * this.width,
            size, pixelFlags(options)), 'composite');
        return pixels;
    }

    // The document's layers composited by the library.
    render()
    {
        throw unavailable('document.render()');
    }

    // Every pixel layer and group, depth first from the bottom of the stack.
    * descendants(nodes = this.tree)
    {
        for (const node of nodes) {
            yield node;
            if (node.children) yield* this.descendants(node.children);
        }
    }

    close()
    {
        if (this.handle_ === 0) return;
        collected.unregister(this.token_);
        this.native.exports.zqpsd_close(this.handle_);
        this.native.free(this.data_);
        this.handle_ = 0;
        this.data_ = 0;
    }
}

if (typeof Symbol.dispose === 'symbol') {
    Document.prototype[Symbol.dispose] = Document.prototype.close;
}

// Opens the document of size bytes at data in the module's memory, which
// the document then owns (and frees, on failure too).
export function openAt(native, data, size)
{
    const out = native.args;
    const status = native.exports.zqpsd_open_memory(data, size, out);
    if (status !== 0) {
        native.free(data);
        check(native, status, 'open');
    }
    return new Document(native, native.heap().u32[out >>> 2], data);
}

// Opens a document from bytes, copied into the module's memory.
export function openDocument(native, bytes)
{
    const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes)
        : ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
            : null;
    if (view === null) {
        throw new TypeError('zqpsd.open: expected an ArrayBuffer, a typed array or a DataView');
    }
    if (view.byteLength === 0) check(native, Status.FILE, 'open');
    const data = native.copyIn(view);
    if (data === 0) check(native, Status.NO_MEMORY, 'open');
    return openAt(native, data, view.byteLength);
}

// Opens a document of size bytes that arrive in chunks: nextChunk() returns
// the next Uint8Array, or null at the end. Each chunk goes into the module's
// memory as it comes, through a view made after the wait (other calls may
// grow the memory meanwhile), so that a file or a Blob needs no whole copy
// of its own.
export async function openStreamed(native, size, nextChunk)
{
    if (size === 0 || size >= 2 ** 32) check(native, Status.FILE, 'open');
    const data = native.malloc(size);
    if (data === 0) check(native, Status.NO_MEMORY, 'open');
    let filled = 0;
    try {
        while (filled < size) {
            const chunk = await nextChunk();
            if (chunk === null || chunk.length === 0) break;
            const count = Math.min(chunk.length, size - filled);
            native.heap().u8.set(chunk.subarray(0, count), data + filled);
            filled += count;
        }
    } catch (error) {
        native.free(data);
        throw error;
    }
    // A file that shrank while it was read is opened as what was read.
    if (filled === 0) {
        native.free(data);
        check(native, Status.FILE, 'open');
    }
    return openAt(native, data, filled);
}
