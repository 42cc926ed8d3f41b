// The page's own composite of the visible layers, for builds of the library
// without a renderer: each layer drawn with its opacity and the canvas
// blend mode of the same name, a group with an opacity below 255 or a blend
// mode of its own drawn apart and then as one image. Clipping and fill
// opacity are not drawn.

const CANVAS_MODES = {
    'normal': 'source-over', 'multiply': 'multiply', 'screen': 'screen', 'overlay': 'overlay',
    'darken': 'darken', 'lighten': 'lighten', 'color dodge': 'color-dodge',
    'color burn': 'color-burn', 'hard light': 'hard-light', 'soft light': 'soft-light',
    'difference': 'difference', 'exclusion': 'exclusion', 'hue': 'hue',
    'saturation': 'saturation', 'color': 'color', 'luminosity': 'luminosity',
};

function canvasOf(width, height)
{
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas;
}

// The pixels of a layer in a canvas of its own size; null when it has none.
export function layerCanvas(layer)
{
    if (layer.isGroup || layer.width === 0 || layer.height === 0) return null;
    const canvas = canvasOf(layer.width, layer.height);
    canvas.getContext('2d').putImageData(new ImageData(layer.rgba(), layer.width), 0, 0);
    return canvas;
}

function draw(context, nodes, shown, canvases)
{
    for (const node of nodes) {
        if (!shown(node)) continue;
        const mode = CANVAS_MODES[node.blendMode] ?? 'source-over';
        if (node.isGroup) {
            if (node.opacity === 255 && node.blendMode === 'pass through') {
                draw(context, node.children, shown, canvases);
                continue;
            }
            const apart = canvasOf(context.canvas.width, context.canvas.height);
            draw(apart.getContext('2d'), node.children, shown, canvases);
            context.globalAlpha = node.opacity / 255;
            context.globalCompositeOperation = mode;
            context.drawImage(apart, 0, 0);
            continue;
        }
        const canvas = canvases.get(node.index);
        if (!canvas) continue;
        context.globalAlpha = node.opacity / 255;
        context.globalCompositeOperation = mode;
        context.drawImage(canvas, node.left, node.top);
    }
    context.globalAlpha = 1;
    context.globalCompositeOperation = 'source-over';
}

// Draws the tree's nodes that shown(node) lets through onto target, cleared.
export function compose(target, tree, shown, canvases)
{
    const context = target.getContext('2d');
    context.clearRect(0, 0, target.width, target.height);
    draw(context, tree, shown, canvases);
}
