// An open document: its layers and tree, and their pixels decoded by the
// module. The file's bytes are put into the module's memory once, at open;
// every pixel read decodes from there.
import { blendModeKey, blendModeName } from './blend_modes.js';
import { check, refuse, Status, ZqpsdError } from './errors.js';
import { kindName, modeName, sampleArray } from './kinds.js';
import {
    FORMAT_SIZE, LAYER_GROUP_END, LAYER_GROUP_START, LAYER_INFO_SIZE, PIXELS_NO_MASK,
    PIXELS_RENDER_PLACEHOLDER, PIXELS_RGBA, PIXELS_STORED, prepareFormat, prepareLayerDetails,
    readDocumentInfo, readFormat, readLayerDetails, readLayerInfo, readNotDrawn,
    writeRenderOptions,
} from './layouts.js';
import { imageOf } from './images.js';
import { saveDocument } from './save.js';

export { ZqpsdError };

// A handle that the program drops without close() is closed when the
// document is collected.
const collected = new FinalizationRegistry(({ native, handle, data }) => {
    native.exports.zqpsd_close(handle);
    native.free(data);
});

// Image sizes are bytes of the module's 32-bit memory.
const LARGEST_IMAGE = 2 ** 32 - 2 ** 16;

function widthOf(r)
{
    return Math.max(0, r.right - r.left);
}

function heightOf(r)
{
    return Math.max(0, r.bottom - r.top);
}

// Decodes an image of size bytes into the module's scratch area with
// read(pointer, size), the call of the library; returns where (0 for an
// image without pixels).
function decode(native, size, operation, read)
{
    if (size > LARGEST_IMAGE) refuse(native, Status.NO_MEMORY, operation);
    if (size === 0) return 0;
    const pointer = native.scratchArea(size);
    if (pointer === 0) refuse(native, Status.NO_MEMORY, operation);
    check(native, read(pointer, size), operation);
    return pointer;
}

// Copies size bytes decoded at pointer into `into` (which must hold them)
// or a new array of the given type.
function copyOut(native, pointer, size, into, Type, operation)
{
    if (into !== undefined) {
        if (!ArrayBuffer.isView(into)) throw new TypeError(`zqpsd: ${operation}: into must be a typed array`);
        if (into.byteLength < size) {
            refuse(native, Status.BUFFER_TOO_SMALL, operation,
                `the image needs ${size} bytes, into holds ${into.byteLength}`);
        }
        if (size > 0) {
            new Uint8Array(into.buffer, into.byteOffset, size).set(native.heap().u8.subarray(pointer, pointer + size));
        }
        return into;
    }
    if (size === 0) return new Type(0);
    return new Type(native.heap().u8.slice(pointer, pointer + size).buffer);
}

// A view of size bytes at pointer in the module's memory as it is after
// the decode (which may have grown it).
function viewOf(native, pointer, size, Type)
{
    return new Type(native.memory.buffer, pointer, size / Type.BYTES_PER_ELEMENT);
}

function pixelFlags(options)
{
    return PIXELS_RGBA | (options?.applyMask === false ? PIXELS_NO_MASK : 0) |
        (options?.stored === true ? PIXELS_STORED : 0) |
        (options?.renderPlaceholder === true ? PIXELS_RENDER_PLACEHOLDER : 0);
}

// A rectangle from { left, top, right, bottom } or { left, top, width,
// height }.
function areaOf(area, what)
{
    const { left, top } = area;
    const right = area.right ?? left + area.width;
    const bottom = area.bottom ?? top + area.height;
    if (![left, top, right, bottom].every(Number.isInteger) || right < left || bottom < top) {
        throw new TypeError(`zqpsd: ${what}: area must be a rectangle of integers`);
    }
    return { left, top, right, bottom };
}

// A tree's shape: each node and, for a group, its members'.
function shapeOf(nodes)
{
    return nodes.map((node) => ({ node, children: node.children && shapeOf(node.children) }));
}

function sameShape(nodes, shape)
{
    return nodes.length === shape.length && nodes.every((node, k) => node === shape[k].node &&
        (!(node instanceof Layer) || !node.edited()) &&
        (shape[k].children === undefined || sameShape(node.children, shape[k].children)));
}

export class Layer {
    constructor(document, index, info, details, name)
    {
        this.document = document;
        this.index = index;
        this.name = name;
        // What the layer is, named as psd-tools names it; the block that
        // decided it ("TySh", "levl", ...; empty for pixels and groups).
        this.kind = kindName(details.content, details.key);
        this.kindKey = details.key;
        this.bounds = info.bounds;
        // A group's extent is the union of its members' bounds.
        this.extent = details.extent;
        this.visible = info.visible;
        this.opacity = info.opacity;
        this.fillOpacity = info.fillOpacity;
        this.blendKey_ = info.blendKey;
        this.clipping = info.clipping;
        this.hasMask = info.hasMask;
        this.maskBounds = info.maskBounds;
        this.maskEnabled = info.maskEnabled;
        this.maskDefaultColor = info.maskDefaultColor;
        this.groupId = info.groupId;
        this.hasTransparency = details.hasTransparency;
        // Samples per pixel of native(): the colour channels, then the
        // transparency where the layer has one.
        this.samples = details.nativeSamples;
        this.parent = null;
        if (info.kind === LAYER_GROUP_START) {
            this.children = [];
            this.closed = info.groupClosed;
        }
        // What the file holds, for save() to tell what changed.
        this.stored_ = {
            name, visible: info.visible, opacity: info.opacity, fillOpacity: info.fillOpacity,
            blendKey: info.blendKey, clipping: info.clipping, groupId: info.groupId,
        };
        this.newPixels_ = null;
    }

    get isGroup() { return this.children !== undefined; }
    get left() { return this.bounds.left; }
    get top() { return this.bounds.top; }
    get width() { return widthOf(this.bounds); }
    get height() { return heightOf(this.bounds); }
    get hidden() { return !this.visible; }
    set hidden(value) { this.visible = !value; }

    get blendKey() { return this.blendKey_; }
    set blendKey(value) { this.blendMode = value; }
    get blendMode() { return blendModeName(this.blendKey_); }
    // A name ("multiply") or a key ("mul ").
    set blendMode(value)
    {
        const key = blendModeKey(value);
        if (key === null) throw new TypeError(`zqpsd: unknown blend mode ${JSON.stringify(value)}`);
        this.blendKey_ = key;
    }

    // The layer's own pixels over its bounds, RGBA, colour not premultiplied,
    // the user mask applied unless applyMask is false; never opacity, blend
    // mode or visibility. `into` is an array to fill instead of a new one.
    rgba(options = {})
    {
        const operation = `rgba() of layer ${this.index}`;
        const size = 4 * this.width * this.height;
        return copyOut(this.document.native, this.decodeRgba(options, operation), size,
            options.into, Uint8ClampedArray, operation);
    }

    // The same pixels without a copy: a view of the module's memory, valid
    // until the next call into the package (which may decode over it, or
    // grow the memory and leave the view empty).
    rgbaView(options = {})
    {
        const pointer = this.decodeRgba(options, `rgbaView() of layer ${this.index}`);
        return viewOf(this.document.native, pointer, 4 * this.width * this.height,
            Uint8ClampedArray);
    }

    decodeRgba(options, operation)
    {
        const doc = this.document;
        const handle = doc.handle();
        const flags = pixelFlags({ applyMask: options.applyMask });
        return decode(doc.native, 4 * this.width * this.height, operation,
            (pointer, size) => doc.native.exports.zqpsd_read_layer(handle, this.index, pointer,
                4 * this.width, size, flags));
    }

    // The samples as the file stores them, pixel by pixel (this.samples a
    // pixel): a Uint8Array, a Uint16Array (16 bits) or a Float32Array (32
    // bits), as zqpsd_read_layer_native gives them.
    native(options = {})
    {
        const doc = this.document;
        const handle = doc.handle();
        const operation = `native() of layer ${this.index}`;
        const Type = sampleArray(doc.format.bytesPerSample);
        const row = this.width * this.samples * doc.format.bytesPerSample;
        const size = row * this.height;
        const pointer = decode(doc.native, size, operation,
            (at, bytes) => doc.native.exports.zqpsd_read_layer_native(handle, this.index, at, row,
                bytes));
        return copyOut(doc.native, pointer, size, options.into, Type, operation);
    }

    // One channel's native samples over its rectangle: colour channels 0,
    // 1, ..., -1 the transparency, -2 the user mask (over maskBounds).
    plane(channel, options = {})
    {
        if (!Number.isInteger(channel) || channel < -2) {
            throw new TypeError(`zqpsd: plane(): a channel id from -2 up, not ${channel}`);
        }
        const r = channel === -2 ? this.maskBounds : this.bounds;
        return this.document.readPlane(this.index, channel, widthOf(r), heightOf(r), options,
            `plane(${channel}) of layer ${this.index}`);
    }

    // The user mask: one byte per pixel of maskBounds, and what lies outside
    // them (defaultColor); null for a layer without one.
    mask()
    {
        if (!this.hasMask) return null;
        const doc = this.document;
        const handle = doc.handle();
        const native = doc.native;
        const operation = `mask() of layer ${this.index}`;
        const { left, top, right, bottom } = this.maskBounds;
        const width = widthOf(this.maskBounds);
        const height = heightOf(this.maskBounds);
        const pointer = decode(native, width * height, operation,
            (at, size) => native.exports.zqpsd_read_layer_mask(handle, this.index, at, width, size));
        return { left, top, right, bottom, width, height, defaultColor: this.maskDefaultColor,
            enabled: this.maskEnabled,
            data: copyOut(native, pointer, width * height, undefined, Uint8Array, operation) };
    }

    // Whether a property save() writes, or the pixels, changed since the
    // file was read.
    edited()
    {
        const stored = this.stored_;
        return this.newPixels_ !== null || this.name !== stored.name ||
            Boolean(this.visible) !== stored.visible || this.opacity !== stored.opacity ||
            this.fillOpacity !== stored.fillOpacity || this.blendKey !== stored.blendKey ||
            Boolean(this.clipping) !== stored.clipping || this.groupId !== stored.groupId;
    }

    // New pixels for save(): RGBA (an ImageData, or { width, height, data }),
    // at left and top (default where the layer is). Its masks stay.
    setPixels(image, position = {})
    {
        if (this.isGroup) throw new TypeError('zqpsd: setPixels(): a group has no pixels of its own');
        const found = imageOf(image, `setPixels() of layer ${this.index}`);
        if (found === null) throw new TypeError('zqpsd: setPixels(): no pixels given');
        const left = position.left ?? image.left ?? this.left;
        const top = position.top ?? image.top ?? this.top;
        if (!Number.isInteger(left) || !Number.isInteger(top)) {
            throw new TypeError('zqpsd: setPixels(): left and top must be integers');
        }
        // A copy: the caller may reuse its array before saving.
        this.newPixels_ = { bytes: found.bytes.slice(),
            bounds: { left, top, right: left + found.width, bottom: top + found.height } };
        this.bounds = this.newPixels_.bounds;
        return this;
    }

    // The layer (a group with its members) composited on its own, on
    // transparency, as if visible, with the layers clipped to it: RGBA over
    // options.area, by default its extent.
    render(options = {})
    {
        return this.document.renderNode(this, options, false);
    }

    renderView(options = {})
    {
        return this.document.renderNode(this, options, true);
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
        try {
            this.readStructure();
        } catch (error) {
            this.close();
            throw error;
        }
    }

    readStructure()
    {
        const native = this.native;
        const { exports } = native;
        const pointer = native.args;
        check(native, exports.zqpsd_get_document_info(this.handle_, pointer), 'open');
        const info = readDocumentInfo(native.heap(), pointer);
        prepareFormat(native.heap(), pointer);
        check(native, exports.zqpsd_get_format(this.handle_, pointer), 'open');
        const format = readFormat(native.heap(), pointer);
        this.width = info.width;
        this.height = info.height;
        // 1 for PSD, 2 for PSB (the large document format).
        this.version = format.version;
        this.mode = modeName(format.mode);
        this.depth = format.depth;
        this.format = Object.freeze({ ...format, mode: this.mode });
        this.hasRealComposite = info.hasRealComposite;
        this.resolution = info.hasResolution
            ? { horizontal: info.horizontalResolution, vertical: info.verticalResolution } : null;
        this.channelCount = info.channels;
        this.channels = this.readChannels(info.channels, format);
        this.layers = [];
        this.tree = [];
        this.endMarkers_ = new Map();
        this.readLayers(info.layerCount);
        this.storedShape_ = shapeOf(this.tree);
        // Visible layers the last render did not draw in full (what the
        // library does not draw yet: adjustments, gradient and pattern
        // fills, most layer effects).
        this.renderNotDrawn = 0;
    }

    // Whether the tree or a layer of it changed since the file was read.
    edited()
    {
        return !sameShape(this.tree, this.storedShape_);
    }

    // The merged image's planes: colour, its transparency, then alpha and
    // spot channels with their names.
    readChannels(count, format)
    {
        const native = this.native;
        const sizePointer = native.args + FORMAT_SIZE;
        const channels = [];
        for (let index = 0; index < count; index++) {
            const kind = index < format.colorChannels ? 'color'
                : index === format.colorChannels && format.compositeHasAlpha ? 'transparency' : 'extra';
            let name = '';
            if (kind === 'extra') {
                // Its size first: a capacity of 0 holds no name, and says so.
                const status = native.exports.zqpsd_get_channel_name(this.handle_, index, 0, 0,
                    sizePointer);
                if (status !== Status.BUFFER_TOO_SMALL) check(native, status, 'channel name');
                name = this.readName((at, capacity) => native.exports.zqpsd_get_channel_name(
                    this.handle_, index, at, capacity, 0), native.heap().u32[sizePointer >>> 2]);
            }
            channels.push(Object.freeze({ index, kind, name }));
        }
        return channels;
    }

    // A name of size bytes, which read(pointer, capacity) copies.
    readName(read, size)
    {
        if (size === 0) return '';
        const native = this.native;
        const pointer = native.scratchArea(size + 1);
        if (pointer === 0) refuse(native, Status.NO_MEMORY, 'name');
        check(native, read(pointer, size + 1), 'name');
        return native.readString(pointer, size);
    }

    readLayers(count)
    {
        const native = this.native;
        const { exports } = native;
        const infoPointer = native.args;
        const detailsPointer = native.args + LAYER_INFO_SIZE;
        const byIndex = new Map();
        const parents = [];
        for (let index = 0; index < count; index++) {
            check(native, exports.zqpsd_get_layer_info(this.handle_, index, infoPointer),
                'layer information');
            const info = readLayerInfo(native.heap(), infoPointer);
            if (info.kind === LAYER_GROUP_END) {
                if (info.parent >= 0) this.endMarkers_.set(info.parent, index);
                continue;
            }
            prepareLayerDetails(native.heap(), detailsPointer);
            check(native, exports.zqpsd_get_layer_details(this.handle_, index, detailsPointer),
                'layer details');
            const details = readLayerDetails(native.heap(), detailsPointer);
            const name = this.readName((at, capacity) => exports.zqpsd_get_layer_name(this.handle_,
                index, at, capacity, 0), info.nameSize);
            const layer = new Layer(this, index, info, details, name);
            this.layers.push(layer);
            byIndex.set(index, layer);
            parents.push(info.parent);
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

    // The file's record that closes group (its index), or -1.
    endMarkerOf(group)
    {
        return this.endMarkers_.get(group.index) ?? -1;
    }

    // The merged image the file stores, RGBA over the whole canvas, colour
    // straight (taken back from the white it is stored blended with where
    // alpha is below 255) unless stored is true.
    composite(options = {})
    {
        return copyOut(this.native, this.decodeComposite(options, 'composite()'),
            4 * this.width * this.height, options.into, Uint8ClampedArray, 'composite()');
    }

    // The same without a copy, valid as Layer.rgbaView's.
    compositeView(options = {})
    {
        const pointer = this.decodeComposite(options, 'compositeView()');
        return viewOf(this.native, pointer, 4 * this.width * this.height, Uint8ClampedArray);
    }

    decodeComposite(options, operation)
    {
        const handle = this.handle();
        const flags = pixelFlags({ stored: options.stored,
            renderPlaceholder: options.renderPlaceholder });
        return decode(this.native, 4 * this.width * this.height, operation,
            (pointer, size) => this.native.exports.zqpsd_read_composite(handle, pointer,
                4 * this.width, size, flags));
    }

    // The merged image's native samples (format.colorChannels a pixel, and
    // the transparency where format.compositeHasAlpha), as stored.
    compositeNative(options = {})
    {
        const handle = this.handle();
        const { bytesPerSample, colorChannels, compositeHasAlpha } = this.format;
        const Type = sampleArray(bytesPerSample);
        const row = this.width * (colorChannels + (compositeHasAlpha ? 1 : 0)) * bytesPerSample;
        const size = row * this.height;
        const pointer = decode(this.native, size, 'compositeNative()',
            (at, bytes) => this.native.exports.zqpsd_read_composite_native(handle, at, row, bytes));
        return copyOut(this.native, pointer, size, options.into, Type, 'compositeNative()');
    }

    // One plane of the merged image (this.channels[index]), native samples
    // over the canvas.
    plane(index, options = {})
    {
        if (!Number.isInteger(index) || index < 0) {
            throw new TypeError(`zqpsd: plane(): a channel index from 0 up, not ${index}`);
        }
        return this.readPlane(-1, index, this.width, this.height, options, `plane(${index})`);
    }

    readPlane(layer, channel, width, height, options, operation)
    {
        const handle = this.handle();
        const { bytesPerSample } = this.format;
        const row = width * bytesPerSample;
        const pointer = decode(this.native, row * height, operation,
            (at, size) => this.native.exports.zqpsd_read_plane(handle, layer, channel, at, row, size));
        return copyOut(this.native, pointer, row * height, options.into, sampleArray(bytesPerSample),
            operation);
    }

    // The layers composited by the library as the document now is (with
    // the edits made to it): RGBA, straight alpha, over options.area (by
    // default the canvas).
    render(options = {})
    {
        return this.renderNode(null, options, false);
    }

    // The same without a copy, valid as Layer.rgbaView's.
    renderView(options = {})
    {
        return this.renderNode(null, options, true);
    }

    renderNode(node, options, view)
    {
        this.handle();
        const native = this.native;
        const operation = node === null ? 'render()' : `render() of layer ${node.index}`;
        const area = options.area !== undefined ? areaOf(options.area, operation)
            : node === null ? { left: 0, top: 0, right: this.width, bottom: this.height } : node.extent;
        const width = widthOf(area);
        const height = heightOf(area);
        // An edited document renders as save() would write it, opened from
        // the module's memory without leaving it.
        let target = this;
        let index = node === null ? -1 : node.index;
        if (this.edited()) {
            const saved = saveDocument(this, {}, true);
            target = openAt(native, saved.file.data, saved.file.size);
            index = node === null ? -1 : saved.indexOf.get(node);
            if (index === undefined) {
                target.close();
                throw new TypeError(`zqpsd: ${operation}: the layer is no longer in the tree`);
            }
        }
        try {
            const handle = target.handle();
            const pointer = decode(native, 4 * width * height, operation, (at, size) => {
                writeRenderOptions(native.heap(), native.args, index, area);
                return native.exports.zqpsd_render(handle, native.args, at, 4 * width, size);
            });
            this.renderNotDrawn = width * height > 0 ? readNotDrawn(native.heap(), native.args) : 0;
            return view ? viewOf(native, pointer, 4 * width * height, Uint8ClampedArray)
                : copyOut(native, pointer, 4 * width * height, options.into, Uint8ClampedArray,
                    operation);
        } finally {
            if (target !== this) target.close();
        }
    }

    // The document as the tree now is, written as a PSD file (a Uint8Array):
    // every layer of the file that is still in the tree copied with its
    // records, masks and blocks as they are, with the changes made to its
    // name, visibility, opacity, fill opacity, blend mode, clipping, group
    // id and pixels (setPixels); layers taken out of the tree left out, new
    // ones (descriptions, as write() takes them) added where they are.
    // options.composite gives a new merged image; without it the file's
    // stays.
    save(options = {})
    {
        this.handle();
        return saveDocument(this, options);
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
    if (view.byteLength === 0) refuse(native, Status.FILE, 'open', 'the document is empty');
    const data = native.copyIn(view);
    if (data === 0) refuse(native, Status.NO_MEMORY, 'open');
    return openAt(native, data, view.byteLength);
}

// Opens a document of size bytes that arrive in pieces: fill(view, offset,
// count, position) puts up to count bytes, those at position of the
// document, into view (a Uint8Array over the module's memory) at offset,
// and resolves to how many it put, 0 at the end. The bytes go straight into
// the module's memory. With redo, a fill that writes into the view while
// it waits is done again when the memory grew meanwhile (a call of another
// document, while this one waited), into the grown memory's view.
export async function openFilled(native, size, fill, piece, redo)
{
    if (size === 0) refuse(native, Status.FILE, 'open', 'the document is empty');
    if (size >= 2 ** 32) refuse(native, Status.NO_MEMORY, 'open', 'the document is 4 GiB or more');
    const data = native.malloc(size);
    if (data === 0) refuse(native, Status.NO_MEMORY, 'open');
    let filled = 0;
    try {
        while (filled < size) {
            const buffer = native.memory.buffer;
            const count = await fill(native.heap().u8, data + filled, Math.min(piece, size - filled),
                filled);
            if (redo && native.memory.buffer !== buffer) continue;
            if (count === 0) break;
            filled += count;
        }
    } catch (error) {
        native.free(data);
        throw error;
    }
    // A file that shrank while it was read is opened as what was read.
    if (filled === 0) {
        native.free(data);
        refuse(native, Status.FILE, 'open', 'the document is empty');
    }
    return openAt(native, data, filled);
}

// Opens a document of size bytes that arrive in chunks: nextChunk() returns
// the next Uint8Array, or null at the end. Each chunk goes into the module's
// memory as it comes, through a view made after the wait (other calls may
// grow the memory meanwhile), so that a Blob needs no whole copy of its own.
export async function openStreamed(native, size, nextChunk)
{
    let chunk = null;
    let used = 0;
    return openFilled(native, size, async (heap, offset, count) => {
        if (chunk === null || used === chunk.length) {
            chunk = await nextChunk();
            used = 0;
            if (chunk === null || chunk.length === 0) return 0;
        }
        const n = Math.min(count, chunk.length - used);
        // The view of the memory as it is now, after the wait.
        native.heap().u8.set(chunk.subarray(used, used + n), offset);
        used += n;
        return n;
    }, size, false);
}

