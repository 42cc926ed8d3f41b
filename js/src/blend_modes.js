// Blend modes: the four-character keys a PSD file stores, and the names
// JavaScript PSD libraries give them.

const NAMES = {
    'pass': 'pass through', 'norm': 'normal', 'diss': 'dissolve', 'dark': 'darken',
    'mul ': 'multiply', 'idiv': 'color burn', 'lbrn': 'linear burn', 'dkCl': 'darker color',
    'lite': 'lighten', 'scrn': 'screen', 'div ': 'color dodge', 'lddg': 'linear dodge',
    'lgCl': 'lighter color', 'over': 'overlay', 'sLit': 'soft light', 'hLit': 'hard light',
    'vLit': 'vivid light', 'lLit': 'linear light', 'pLit': 'pin light', 'hMix': 'hard mix',
    'diff': 'difference', 'smud': 'exclusion', 'fsub': 'subtract', 'fdiv': 'divide',
    'hue ': 'hue', 'sat ': 'saturation', 'colr': 'color', 'lum ': 'luminosity',
};
const KEYS = Object.fromEntries(Object.entries(NAMES).map(([key, name]) => [name, key]));

// The name of a stored key; an unknown key is its own name.
export function blendModeName(key)
{
    return NAMES[key] ?? key;
}

// The key for a name or a key ("multiply", "mul " or "mul"); null when it
// is neither.
export function blendModeKey(nameOrKey)
{
    if (nameOrKey in KEYS) return KEYS[nameOrKey];
    if (nameOrKey in NAMES) return nameOrKey;
    const padded = String(nameOrKey).padEnd(4, ' ');
    return padded in NAMES ? padded : null;
}
