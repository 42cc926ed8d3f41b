// Writing documents: the module's writer writes into its memory volume, and
// the bytes come back as a Uint8Array. A description's layers are added as
// new ones; a Layer of an open document is copied from it as it is stored,
// with the changes made to it (Document.save).
import { blendModeKey } from './blend_modes.js';
import { Layer } from './document.js';
import { check, refuse, Status } from './errors.js';
import { fail, imageOf, integer, maskOf } from './images.js';
import {
    CHANGE, LAYER_CHANGES_SIZE, LAYER_DESC_SIZE, LAYER_EXTRA_SIZE, PIXELS_RGBA,
    WRITE_ALPHA_AS_MASK, writeLayerChanges, writeLayerDesc, writeLayerExtra,
} from './layouts.js';

let written = 0;

const INT32 = [-(2 ** 31), 2 ** 31 - 1];
const NO_BOUNDS = { left: 0, top: 0, right: 0, bottom: 0 };

function outOfRange(bounds)
{
    return bounds.right > INT32[1] || bounds.bottom > INT32[1];
}

export class DocumentWriter {
    // operation names the calls in errors: 'write' or 'save'.
    constructor(native, operation)
    {
        this.native = native;
        this.operation = operation;
        this.temporary = [];
        // The records written so far, and the index each node got.
        this.records = 0;
        this.indexOf = new Map();
    }

    // Counts a record written for node (null for a group's end marker).
    record(node)
    {
        if (node !== null) this.indexOf.set(node, this.records);
        this.records += 1;
    }

    // A block of the module's memory freed when the write ends.
    keep(pointer)
    {
        if (pointer === 0) refuse(this.native, Status.NO_MEMORY, this.operation);
        this.temporary.push(pointer);
        return pointer;
    }

    // bytes copied into the module's memory until the write ends; 0 for none.
    bytes(bytes)
    {
        return bytes.byteLength > 0 ? this.keep(this.native.copyIn(bytes)) : 0;
    }

    // Calls call(pointer) with bytes copied into the module's memory, and
    // frees them when it returns: the library copies what it keeps, and
    // the next image's copy then reuses the same memory.
    withBytes(bytes, call)
    {
        const native = this.native;
        const pointer = bytes.byteLength > 0 ? native.copyIn(bytes) : 0;
        if (bytes.byteLength > 0 && pointer === 0) refuse(native, Status.NO_MEMORY, this.operation);
        try {
            return call(pointer);
        } finally {
            native.free(pointer);
        }
    }

    desc(node, isGroup, bounds, what)
    {
        const native = this.native;
        const blend = node.blendMode ?? node.blendKey;
        const blendKey = blend === undefined ? '' : blendModeKey(blend);
        if (blendKey === null) fail(`${what}: unknown blend mode ${JSON.stringify(blend)}`);
        const pointer = this.keep(native.malloc(LAYER_DESC_SIZE));
        const namePointer = node.name == null ? 0 : this.keep(native.string(node.name));
        writeLayerDesc(native.heap(), pointer, {
            namePointer,
            ...bounds,
            blendKey,
            opacity: integer(node.opacity, 255, `${what}: opacity`, 0, 255),
            visible: node.hidden === true ? false : node.visible !== false,
            pixelFlags: isGroup ? 0 : PIXELS_RGBA,
            groupId: integer(node.groupId, 0, `${what}: groupId`, 0, 0xffff),
            maskDisabled: node.maskDisabled === true,
        });
        return pointer;
    }

    // Clipping, fill opacity and the user mask of a description.
    extra(node, what)
    {
        const native = this.native;
        const mask = maskOf(node.mask, what);
        if (mask !== null && outOfRange(mask.bounds)) fail(`${what}: the mask is out of range`);
        const pointer = this.keep(native.malloc(LAYER_EXTRA_SIZE));
        const maskPointer = mask === null ? 0 : this.bytes(mask.bytes);
        writeLayerExtra(native.heap(), pointer, {
            clipping: node.clipping === true,
            fillOpacity: integer(node.fillOpacity, -1, `${what}: fillOpacity`, -1, 255),
            maskPointer: mask === null ? 0 : maskPointer || this.keep(native.malloc(1)),
            maskBounds: mask?.bounds, maskStride: mask?.width, maskSize: mask?.bytes.byteLength,
            maskDefaultColor: mask?.defaultColor, maskEnabled: mask?.enabled,
        });
        return pointer;
    }

    // Adds a node: a Layer of an open document (copied) or a description of
    // a new layer or group.
    add(writer, node)
    {
        if (node instanceof Layer) {
            this.copy(writer, node);
            return;
        }
        const native = this.native;
        const { exports } = native;
        if (node === null || typeof node !== 'object') fail('a layer must be an object');
        const what = `layer "${node.name ?? ''}"`;
        if (Array.isArray(node.children)) {
            const desc = this.desc(node, true, NO_BOUNDS, what);
            check(native, exports.zqpsd_writer_begin_group_ex(writer, desc, this.extra(node, what)),
                `${this.operation}: ${what}`);
            this.record(null);
            for (const child of node.children) this.add(writer, child);
            check(native, exports.zqpsd_writer_end_group(writer), `${this.operation}: ${what}`);
            this.record(node);
            return;
        }
        const image = imageOf(node, what) ?? { width: 0, height: 0, bytes: new Uint8Array(0) };
        const left = integer(node.left, 0, `${what}: left`, ...INT32);
        const top = integer(node.top, 0, `${what}: top`, ...INT32);
        const bounds = { left, top, right: left + image.width, bottom: top + image.height };
        if (outOfRange(bounds)) fail(`${what}: out of range`);
        const desc = this.desc(node, false, bounds, what);
        const extra = this.extra(node, what);
        this.withBytes(image.bytes, (pixels) => check(native, exports.zqpsd_writer_add_layer_ex(writer,
            desc, extra, pixels, 4 * image.width, image.bytes.byteLength), `${this.operation}: ${what}`));
        this.record(node);
    }

    // Copies a Layer of an open document: a group as its end marker, its
    // members and its record; what was changed on it since it was read
    // goes with it.
    copy(writer, layer)
    {
        const native = this.native;
        const { exports } = native;
        const source = layer.document.handle();
        const what = `layer ${layer.index} ("${layer.name}")`;
        if (layer.isGroup) {
            const marker = layer.document.endMarkerOf(layer);
            if (marker < 0) {
                // A group the file never closes: written as a new group.
                const group = { name: layer.name, blendKey: layer.blendKey,
                    opacity: layer.opacity, visible: layer.visible, groupId: layer.groupId,
                    clipping: layer.clipping, children: layer.children };
                this.add(writer, group);
                this.indexOf.set(layer, this.indexOf.get(group));
                return;
            }
            check(native, exports.zqpsd_writer_copy_layer(writer, source, marker, 0),
                `${this.operation}: ${what}`);
            this.record(null);
            for (const child of layer.children) this.add(writer, child);
        }
        const kept = this.temporary.length;
        check(native, exports.zqpsd_writer_copy_layer(writer, source, layer.index,
            this.changes(layer, what)), `${this.operation}: ${what}`);
        // The changes' name and pixels are the library's own copies now.
        for (const pointer of this.temporary.splice(kept)) native.free(pointer);
        this.record(layer);
    }

    // The zqpsd_layer_changes of what differs from what the file holds.
    changes(layer, what)
    {
        const native = this.native;
        const stored = layer.stored_;
        const changes = { fields: 0 };
        if (layer.name !== stored.name) {
            if (typeof layer.name !== 'string') fail(`${what}: name must be a string`);
            changes.fields |= CHANGE.NAME;
            changes.namePointer = this.keep(native.string(layer.name));
        }
        if (layer.blendKey !== stored.blendKey) {
            changes.fields |= CHANGE.BLEND_MODE;
            changes.blendKey = layer.blendKey;
        }
        if (layer.opacity !== stored.opacity) {
            changes.fields |= CHANGE.OPACITY;
            changes.opacity = integer(layer.opacity, undefined, `${what}: opacity`, 0, 255);
        }
        if (Boolean(layer.visible) !== stored.visible) {
            changes.fields |= CHANGE.VISIBLE;
            changes.visible = Boolean(layer.visible);
        }
        if (Boolean(layer.clipping) !== stored.clipping) {
            changes.fields |= CHANGE.CLIPPING;
            changes.clipping = Boolean(layer.clipping);
        }
        if (layer.fillOpacity !== stored.fillOpacity) {
            changes.fields |= CHANGE.FILL_OPACITY;
            changes.fillOpacity = integer(layer.fillOpacity, undefined, `${what}: fillOpacity`, 0,
                255);
        }
        if (layer.groupId !== stored.groupId) {
            changes.fields |= CHANGE.GROUP_ID;
            changes.groupId = integer(layer.groupId, undefined, `${what}: groupId`, 0, 0xffff);
        }
        const pixels = layer.newPixels_;
        if (pixels !== null) {
            if (outOfRange(pixels.bounds)) fail(`${what}: the new pixels are out of range`);
            changes.fields |= CHANGE.PIXELS;
            changes.bounds = pixels.bounds;
            changes.pixels = this.bytes(pixels.bytes);
            changes.stride = 4 * (pixels.bounds.right - pixels.bounds.left);
            changes.size = pixels.bytes.byteLength;
            changes.pixelFlags = PIXELS_RGBA;
        }
        if (changes.fields === 0) return 0;
        const pointer = this.keep(native.malloc(LAYER_CHANGES_SIZE));
        writeLayerChanges(native.heap(), pointer, changes);
        return pointer;
    }

    // A merged image to store: RGBA bytes or an image of width x height.
    composite(writer, given, width, height)
    {
        const composite = imageOf(ArrayBuffer.isView(given) ? { width, height, rgba: given } : given,
            'composite');
        if (composite === null) fail('the composite has no pixels');
        if (composite.width !== width || composite.height !== height) {
            fail('the composite must be width x height');
        }
        this.withBytes(composite.bytes, (pixels) => check(this.native,
            this.native.exports.zqpsd_writer_set_composite(writer, pixels, 4 * width,
                composite.bytes.byteLength, PIXELS_RGBA), `${this.operation}: composite`));
    }

    // Creates a writer with create(path, out) (a call returning a status),
    // fills it with fill(writer) and returns the file's bytes; with keep,
    // { data, size } of them in the module's memory instead (for free()).
    run(create, fill, keep = false)
    {
        const native = this.native;
        const { exports } = native;
        const path = this.keep(native.string(`/zqpsd-write-${++written}.psd`));
        const out = native.args;
        let writer = 0;
        try {
            check(native, create(path, out), this.operation);
            writer = native.heap().u32[out >>> 2];
            fill(writer);
            const closing = writer;
            writer = 0;
            const status = exports.zqpsd_writer_close(closing);
            // The reason, before taking the file out calls into the module.
            if (status !== 0) check(native, status, this.operation);
            return this.take(path, keep);
        } finally {
            if (writer !== 0) exports.zqpsd_writer_discard(writer);
            // What a failed write leaves in the volume goes too.
            if (exports.zqpsd_js_take_file(path, out, out + 4) === 0) {
                native.free(native.heap().u32[out >>> 2]);
            }
            for (const pointer of this.temporary) native.free(pointer);
            this.temporary = [];
        }
    }

    // The written file's bytes, removed from the volume.
    take(path, keep)
    {
        const native = this.native;
        const out = native.args;
        if (native.exports.zqpsd_js_take_file(path, out, out + 4) !== 0) {
            refuse(native, Status.FILE, this.operation, 'the written file is missing');
        }
        const heap = native.heap();
        const data = heap.u32[out >>> 2];
        const size = heap.u32[(out + 4) >>> 2];
        if (keep) return { data, size };
        const bytes = heap.u8.slice(data, data + size);
        native.free(data);
        return bytes;
    }
}

// write(): a new document from a description.
export function writeDocument(native, description)
{
    if (description === null || typeof description !== 'object') fail('expected a description');
    const width = integer(description.width, undefined, 'width', 1, INT32[1]);
    const height = integer(description.height, undefined, 'height', 1, INT32[1]);
    const layers = description.layers ?? description.children ?? [];
    if (!Array.isArray(layers)) fail('layers must be an array');
    const w = new DocumentWriter(native, 'write');
    return w.run(
        (path, out) => native.exports.zqpsd_writer_create(path, width, height,
            description.alphaAsMask ? WRITE_ALPHA_AS_MASK : 0, out),
        (writer) => {
            for (const node of layers) w.add(writer, node);
            if (description.composite !== undefined) {
                w.composite(writer, description.composite, width, height);
            }
        });
}
