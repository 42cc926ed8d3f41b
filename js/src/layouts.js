// The C records of zqpsd_document.h as the wasm32 module lays them out
// (js/native/module.cpp checks the offsets when the module is built).

export const DOCUMENT_INFO_SIZE = 40;
export const LAYER_INFO_SIZE = 96;
export const LAYER_DESC_SIZE = 44;

// Layer kinds of zqpsd_layer_info.kind.
export const LAYER_PIXEL = 0;
export const LAYER_GROUP_START = 1;
export const LAYER_GROUP_END = 2;

// Pixel and writer flags.
export const PIXELS_RGBA = 1;
export const PIXELS_NO_MASK = 2;
export const WRITE_ALPHA_AS_MASK = 2;

function rect(i32, at)
{
    return { left: i32[at], top: i32[at + 1], right: i32[at + 2], bottom: i32[at + 3] };
}

function key(u8, at, length)
{
    let text = '';
    for (let k = 0; k < length && u8[at + k] !== 0; k++) text += String.fromCharCode(u8[at + k]);
    return text;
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

// Fills a zqpsd_layer_desc at pointer. namePointer is a C string in the
// module's memory or 0; blendKey four characters or empty for the default.
export function writeLayerDesc(heap, pointer, desc)
{
    const { i32, u8 } = heap;
    const i = pointer >>> 2;
    u8.fill(0, pointer, pointer + LAYER_DESC_SIZE);
    i32[i] = desc.namePointer;
    i32[i + 1] = desc.left;
    i32[i + 2] = desc.top;
    i32[i + 3] = desc.right;
    i32[i + 4] = desc.bottom;
    for (let k = 0; k < 4 && k < desc.blendKey.length; k++) {
        u8[pointer + 20 + k] = desc.blendKey.charCodeAt(k);
    }
    i32[i + 6] = desc.opacity;
    i32[i + 7] = desc.visible ? 1 : 0;
    i32[i + 8] = desc.pixelFlags;
    i32[i + 9] = desc.groupId;
    i32[i + 10] = desc.maskDisabled ? 1 : 0;
}
