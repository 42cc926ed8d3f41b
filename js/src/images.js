// The images a description gives: RGBA pixels and one-byte masks, checked
// before anything goes into the module's memory.

export function fail(message)
{
    throw new TypeError(`zqpsd: ${message}`);
}

export function integer(value, fallback, what, low, high)
{
    const number = value ?? fallback;
    if (!Number.isInteger(number) || number < low || number > high) {
        fail(`${what} must be an integer from ${low} to ${high}, not ${value}`);
    }
    return number;
}

function bytesOf(data, what)
{
    if (!ArrayBuffer.isView(data)) fail(`${what}: the pixels must be a typed array`);
    return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
}

// The RGBA bytes and size of an image: `imageData` (an ImageData or
// { width, height, data }) or `rgba` (or `data`) with width and height;
// null when there are no pixels.
export function imageOf(node, what)
{
    const image = node.imageData ?? node;
    const data = image.rgba ?? image.data;
    if (data === undefined) return null;
    const width = integer(image.width, undefined, `${what}: width`, 0, 300000);
    const height = integer(image.height, undefined, `${what}: height`, 0, 300000);
    return { width, height, bytes: bytesOf(data, what) };
}

// A user mask to write: { left, top, width, height (or right, bottom),
// data (a byte a pixel), defaultColor (default 0), enabled (default true) },
// as Layer.mask() gives it; null without one.
export function maskOf(mask, what)
{
    if (mask === undefined || mask === null) return null;
    if (typeof mask !== 'object') fail(`${what}: mask must be an object`);
    const int32 = [-(2 ** 31), 2 ** 31 - 1];
    const left = integer(mask.left, 0, `${what}: mask left`, ...int32);
    const top = integer(mask.top, 0, `${what}: mask top`, ...int32);
    const width = integer(mask.width ?? (mask.right ?? left) - left, undefined, `${what}: mask width`,
        0, 300000);
    const height = integer(mask.height ?? (mask.bottom ?? top) - top, undefined,
        `${what}: mask height`, 0, 300000);
    const bytes = width * height > 0 ? bytesOf(mask.data, `${what}: mask`) : new Uint8Array(0);
    if (bytes.byteLength < width * height) {
        fail(`${what}: the mask needs ${width * height} bytes, its data has ${bytes.byteLength}`);
    }
    return {
        bounds: { left, top, right: left + width, bottom: top + height },
        width, bytes,
        defaultColor: integer(mask.defaultColor, 0, `${what}: mask defaultColor`, 0, 255),
        enabled: mask.enabled !== false,
    };
}
