// Writing a document from a description: the module's writer writes it into
// its memory volume, and the bytes come back as a Uint8Array.
import { blendModeKey } from './blend_modes.js';
import { Status } from './errors.js';
import { check } from './document.js';
import { LAYER_DESC_SIZE, PIXELS_RGBA, WRITE_ALPHA_AS_MASK, writeLayerDesc } from './layouts.js';

let written = 0;

function fail(message)
{
    throw new TypeError(`zqpsd.write: ${message}`);
}

function integer(value, fallback, what, low, high)
{
    const number = value ?? fallback;
    if (!Number.isInteger(number) || number < low || number > high) {
        fail(`${what} must be an integer from ${low} to ${high}, not ${value}`);
    }
    return number;
}

// The RGBA bytes and size of a layer's or the composite's image: `imageData`
// (an ImageData or { width, height, data }) or `rgba` with width and height.
function imageOf(node, what)
{
    const image = node.imageData ?? node;
    const data = image.rgba ?? image.data;
    if (data === undefined) return null;
    if (!ArrayBuffer.isView(data)) fail(`${what}: the pixels must be a typed array`);
    const width = integer(image.width, undefined, `${what}: width`, 0, 30000);
    const height = integer(image.height, undefined, `${what}: height`, 0, 30000);
    return { width, height, bytes: new Uint8Array(data.buffer, data.byteOffset, data.byteLength) };
}

class DocumentWriter {
    constructor(native)
    {
        this.native = native;
        this.temporary = [];
    }

    // A block of the module's memory freed when the write ends.
    keep(pointer)
    {
        if (pointer === 0) check(this.native, Status.NO_MEMORY, 'write');
        this.temporary.push(pointer);
        return pointer;
    }

    desc(node, isGroup, bounds)
    {
        const native = this.native;
        const what = `layer "${node.name ?? ''}"`;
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

    add(writer, node)
    {
        const native = this.native;
        const { exports } = native;
        if (node === null || typeof node !== 'object') fail('a layer must be an object');
        if (Array.isArray(node.children)) {
            const desc = this.desc(node, true, { left: 0, top: 0, right: 0, bottom: 0 });
            check(native, exports.zqpsd_writer_begin_group(writer, desc), 'write');
            for (const child of node.children) this.add(writer, child);
            check(native, exports.zqpsd_writer_end_group(writer), 'write');
            return;
        }
        const what = `layer "${node.name ?? ''}"`;
        const image = imageOf(node, what) ?? { width: 0, height: 0, bytes: new Uint8Array(0) };
        const left = integer(node.left, 0, `${what}: left`, -(2 ** 31), 2 ** 31 - 1);
        const top = integer(node.top, 0, `${what}: top`, -(2 ** 31), 2 ** 31 - 1);
        const bounds = { left, top, right: left + image.width, bottom: top + image.height };
        if (bounds.right > 2 ** 31 - 1 || bounds.bottom > 2 ** 31 - 1) fail(`${what}: out of range`);
        const desc = this.desc(node, false, bounds);
        const pixels = image.bytes.byteLength > 0 ? native.copyIn(image.bytes) : 0;
        if (image.bytes.byteLength > 0 && pixels === 0) check(native, Status.NO_MEMORY, 'write');
        try {
            check(native, exports.zqpsd_writer_add_layer(writer, desc, pixels, 4 * image.width,
                image.bytes.byteLength), `write: ${what}`);
        } finally {
            native.free(pixels);
        }
    }

    write(description)
    {
        const native = this.native;
        const { exports } = native;
        if (description === null || typeof description !== 'object') fail('expected a description');
        const width = integer(description.width, undefined, 'width', 1, 30000);
        const height = integer(description.height, undefined, 'height', 1, 30000);
        const layers = description.layers ?? description.children ?? [];
        if (!Array.isArray(layers)) fail('layers must be an array');

        const path = this.keep(native.string(`/zqpsd-write-${++written}.psd`));
        const out = native.args;
        check(native, exports.zqpsd_writer_create(path, width, height,
            description.alphaAsMask ? WRITE_ALPHA_AS_MASK : 0, out), 'write');
        let writer = native.heap().u32[out >>> 2];
        try {
            for (const node of layers) this.add(writer, node);
            const given = description.composite;
            const composite = given === undefined ? null
                : imageOf(ArrayBuffer.isView(given) ? { width, height, rgba: given } : given,
                    'composite');
            if (composite !== null) {
                if (composite.width !== width || composite.height !== height) {
                    fail('the composite must be width x height');
                }
                const pixels = native.copyIn(composite.bytes);
                if (pixels === 0) check(native, Status.NO_MEMORY, 'write');
                try {
                    check(native, exports.zqpsd_writer_set_composite(writer, pixels, 4 * width,
                        composite.bytes.byteLength, PIXELS_RGBA), 'write: composite');
                } finally {
                    native.free(pixels);
                }
            }
            const closing = writer;
            writer = 0;
            const status = exports.zqpsd_writer_close(closing);
            const file = this.take(path);
            check(native, status, 'write');
            return file;
        } finally {
            if (writer !== 0) exports.zqpsd_writer_discard(writer);
            for (const pointer of this.temporary) native.free(pointer);
            this.temporary = [];
        }
    }

    // The written file's bytes, removed from the volume.
    take(path)
    {
        const native = this.native;
        const out = native.args;
        if (native.exports.zqpsd_js_take_file(path, out, out + 4) !== 0) return new Uint8Array(0);
        const heap = native.heap();
        const data = heap.u32[out >>> 2];
        const size = heap.u32[(out + 4) >>> 2];
        const bytes = heap.u8.slice(data, data + size);
        native.free(data);
        return bytes;
    }
}

export function writeDocument(native, description)
{
    return new DocumentWriter(native).write(description);
}
