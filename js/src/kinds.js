// What a layer is, named as psd-tools names its layer kinds: from the
// content that zqpsd_get_layer_details gives, and for adjustment layers the
// block of their settings.

// ZQPSD_CONTENT_ values, in order.
const CONTENTS = ['pixel', 'group', 'group end', 'artboard', 'type', 'shape', 'smartobject',
    'solidcolorfill', 'gradientfill', 'patternfill', 'adjustment'];
const ADJUSTMENT = 10;

const ADJUSTMENTS = {
    'CgEd': 'brightnesscontrast', 'curv': 'curves', 'expA': 'exposure', 'levl': 'levels',
    'vibA': 'vibrance', 'hue2': 'huesaturation', 'blnc': 'colorbalance', 'blwh': 'blackandwhite',
    'phfl': 'photofilter', 'mixr': 'channelmixer', 'clrL': 'colorlookup', 'nvrt': 'invert',
    'post': 'posterize', 'thrs': 'threshold', 'selc': 'selectivecolor', 'grdm': 'gradientmap',
};

export function kindName(content, key)
{
    if (content === ADJUSTMENT) return ADJUSTMENTS[key] ?? 'adjustment';
    return CONTENTS[content] ?? 'pixel';
}

// The colour mode names of the PSD header's mode numbers.
const MODES = ['bitmap', 'grayscale', 'indexed', 'rgb', 'cmyk', '', '', 'multichannel', 'duotone',
    'lab'];

export function modeName(mode)
{
    return MODES[mode] || `mode ${mode}`;
}

// The typed array of native samples of bytesPerSample bytes: 8-bit (and
// bitmap) samples are bytes, 16-bit ones unsigned integers, 32-bit floats.
export function sampleArray(bytesPerSample)
{
    return bytesPerSample === 4 ? Float32Array : bytesPerSample === 2 ? Uint16Array : Uint8Array;
}
