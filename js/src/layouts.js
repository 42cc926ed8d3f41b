// The C records of zqpsd_document.h as the wasm32 module lays them out
// (js/native/module.cpp checks the offsets when the module is built).

export const DOCUMENT_INFO_SIZE = 40;
export const LAYER_INFO_SIZE = 96;
export const LAYER_DESC_SIZE = 44;
export const FORMAT_SIZE = 36;
export const LAYER_DETAILS_SIZE = 40;
export const LAYER_EXTRA_SIZE = 48;
export const LAYER_CHANGES_SIZE = 68;
export const RENDER_OPTIONS_SIZE = 32;

// Layer kinds of zqpsd_layer_info.kind.
export const LAYER_PIXEL = 0;
export const LAYER_GROUP_START = 1;
export const LAYER_GROUP_END = 2;

// Pixel and writer flags.
export const PIXELS_RGBA = 1;
export const PIXELS_NO_MASK = 2;
export const PIXELS_STORED = 4;
export const PIXELS_RENDER_PLACEHOLDER = 8;
export const WRITE_ALPHA_AS_MASK = 2;

// zqpsd_layer_changes.fields.
export const CHANGE = Object.freeze({
    NAME: 1, BLEND_MODE: 2, OPACITY: 4, VISIBLE: 8, CLIPPING: 16, FILL_OPACITY: 32,
    GROUP_ID: 64, PIXELS: 128,
});

function rect(i32, at)
{
    return { left: i32[at], top: i32[at + 1], right: i32[at + 2], bottom: i32[at + 3] };
}

function putRect(i32, at, r)
{
    i32[at] = r.left;
    i32[at + 1] = r.top;
    i32[at + 2] = r.right;
    i32[at + 3] = r.bottom;
}

function key(u8, at, length)
{
    let text = '';
    for (let k = 0; k < length && u8[at + k] !== 0; k++) text += String.fromCharCode(u8[at + k]);
    return text;
}

function putKey(u8, at, text)
{
    for (let k = 0; k < 4 && k < text.length; k++) u8[at + k] = text.charCodeAt(k);
}

export function readDocumentInfo(heap, pointer)
{
    const i = pointer >>> 2;
    const { i32, f64 } = heap;
    return {
        width: i32[i],
        height: i32[i + 1],
        layerCount: i32[i + 2],
        channels: i32[i + 3],
        hasRealComposite: i32[i + 4] !== 0,
        hasResolution: i32[i + 5] !== 0,
        horizontalResolution: f64[(pointer + 24) >>> 3],
        verticalResolution: f64[(pointer + 32) >>> 3],
    };
}

export function readLayerInfo(heap, pointer)
{
    const i = pointer >>> 2;
    const { i32, u8 } = heap;
    return {
        kind: i32[i],
        parent: i32[i + 1],
        depth: i32[i + 2],
        bounds: rect(i32, i + 3),
        visible: i32[i + 7] !== 0,
        opacity: i32[i + 8],
        hasFillOpacity: i32[i + 9] !== 0,
        fillOpacity: i32[i + 10],
        clipping: i32[i + 11] !== 0,
        blendKey: key(u8, pointer + 48, 8),
        groupClosed: i32[i + 14] !== 0,
        hasMask: i32[i + 15] !== 0,
        maskBounds: rect(i32, i + 16),
        maskDefaultColor: i32[i + 20],
        maskEnabled: i32[i + 21] !== 0,
        nameSize: i32[i + 22],
        groupId: i32[i + 23],
    };
}

// zqpsd_format, with its struct_size set first.
export function prepareFormat(heap, pointer)
{
    heap.u8.fill(0, pointer, pointer + FORMAT_SIZE);
    heap.u32[pointer >>> 2] = FORMAT_SIZE;
}

export function readFormat(heap, pointer)
{
    const i = pointer >>> 2;
    const { i32 } = heap;
    return {
        version: i32[i + 1],
        mode: i32[i + 2],
        depth: i32[i + 3],
        bytesPerSample: i32[i + 4],
        colorChannels: i32[i + 5],
        compositeHasAlpha: i32[i + 6] !== 0,
        extraChannels: i32[i + 7],
        hasIccProfile: i32[i + 8] !== 0,
    };
}

export function prepareLayerDetails(heap, pointer)
{
    heap.u8.fill(0, pointer, pointer + LAYER_DETAILS_SIZE);
    heap.u32[pointer >>> 2] = LAYER_DETAILS_SIZE;
}

export function readLayerDetails(heap, pointer)
{
    const i = pointer >>> 2;
    const { i32, u8 } = heap;
    return {
        content: i32[i + 1],
        key: key(u8, pointer + 8, 8),
        extent: rect(i32, i + 4),
        hasTransparency: i32[i + 8] !== 0,
        nativeSamples: i32[i + 9],
    };
}

// Fills a zqpsd_layer_desc at pointer. namePointer is a C string in the
// module's memory or 0; blendKey four characters or empty for the default.
export function writeLayerDesc(heap, pointer, desc)
{
    const { i32, u8 } = heap;
    const i = pointer >>> 2;
    u8.fill(0, pointer, pointer + LAYER_DESC_SIZE);
    i32[i] = desc.namePointer;
    putRect(i32, i + 1, desc);
    putKey(u8, pointer + 20, desc.blendKey);
    i32[i + 6] = desc.opacity;
    i32[i + 7] = desc.visible ? 1 : 0;
    i32[i + 8] = desc.pixelFlags;
    i32[i + 9] = desc.groupId;
    i32[i + 10] = desc.maskDisabled ? 1 : 0;
}

// Fills a zqpsd_layer_extra at pointer: clipping, fillOpacity (-1 for
// none) and the mask (maskPointer 0 for none).
export function writeLayerExtra(heap, pointer, extra)
{
    const { i32, u8, u32 } = heap;
    const i = pointer >>> 2;
    u8.fill(0, pointer, pointer + LAYER_EXTRA_SIZE);
    u32[i] = LAYER_EXTRA_SIZE;
    i32[i + 1] = extra.clipping ? 1 : 0;
    i32[i + 2] = extra.fillOpacity;
    if (extra.maskPointer !== 0) {
        u32[i + 3] = extra.maskPointer;
        putRect(i32, i + 4, extra.maskBounds);
        u32[i + 8] = extra.maskStride;
        u32[i + 9] = extra.maskSize;
        i32[i + 10] = extra.maskDefaultColor;
        i32[i + 11] = extra.maskEnabled ? 1 : 0;
    }
}

// Fills a zqpsd_layer_changes at pointer from { fields, namePointer,
// blendKey, opacity, visible, clipping, fillOpacity, groupId, bounds,
// pixels, stride, size }.
export function writeLayerChanges(heap, pointer, changes)
{
    const { i32, u8, u32 } = heap;
    const i = pointer >>> 2;
    u8.fill(0, pointer, pointer + LAYER_CHANGES_SIZE);
    u32[i] = LAYER_CHANGES_SIZE;
    u32[i + 1] = changes.fields;
    u32[i + 2] = changes.namePointer ?? 0;
    putKey(u8, pointer + 12, changes.blendKey ?? '');
    i32[i + 4] = changes.opacity ?? 0;
    i32[i + 5] = changes.visible ? 1 : 0;
    i32[i + 6] = changes.clipping ? 1 : 0;
    i32[i + 7] = changes.fillOpacity ?? 0;
    i32[i + 8] = changes.groupId ?? 0;
    if (changes.bounds) putRect(i32, i + 9, changes.bounds);
    u32[i + 13] = changes.pixels ?? 0;
    u32[i + 14] = changes.stride ?? 0;
    u32[i + 15] = changes.size ?? 0;
    u32[i + 16] = changes.pixelFlags ?? 0;
}

// Fills a zqpsd_render_options at pointer: layer (-1 the document), area
// (null: the canvas), RGBA.
export function writeRenderOptions(heap, pointer, layer, area)
{
    const { i32, u8, u32 } = heap;
    const i = pointer >>> 2;
    u8.fill(0, pointer, pointer + RENDER_OPTIONS_SIZE);
    u32[i] = RENDER_OPTIONS_SIZE;
    i32[i + 1] = layer;
    if (area) putRect(i32, i + 2, area);
    u32[i + 6] = PIXELS_RGBA;
}

// zqpsd_render_options.not_drawn after the call.
export function readNotDrawn(heap, pointer)
{
    return heap.i32[(pointer >>> 2) + 7];
}

