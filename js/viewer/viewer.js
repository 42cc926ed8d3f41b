// The viewer page: open a PSD (picked or dropped), show its layer tree with
// thumbnails, toggle layers and see the library's render follow, export a
// layer or the render as PNG. Everything runs in the page, on the
// WebAssembly build.
import * as zqpsd from '../src/index.js';

const THUMB = 40;
const $ = (id) => document.getElementById(id);
const status = $('status');
const target = $('render');

let doc = null;
let canvases = new Map();    // layer index -> its pixels (a group's render) in a canvas
let renders = 0;

function canvasOf(width, height, rgba)
{
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    if (rgba) canvas.getContext('2d').putImageData(new ImageData(rgba, width), 0, 0);
    return canvas;
}

// A layer's own pixels, or a group's render, in a canvas of its size; null
// when it has none.
function layerCanvas(layer)
{
    const area = layer.isGroup ? layer.extent : layer.bounds;
    const width = area.right - area.left;
    const height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return null;
    return canvasOf(width, height, layer.isGroup ? layer.renderView() : layer.rgbaView());
}

// The library's render of the document as the page's toggles leave it.
function render()
{
    const started = performance.now();
    target.getContext('2d').putImageData(new ImageData(doc.renderView(), doc.width), 0, 0);
    renders += 1;
    document.body.dataset.renders = String(renders);
    return performance.now() - started;
}

function download(canvas, name)
{
    canvas.toBlob((blob) => {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(blob);
        link.download = name;
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, 'image/png');
}

function thumbnail(canvas)
{
    const thumb = document.createElement('canvas');
    thumb.className = 'thumb';
    thumb.width = THUMB;
    thumb.height = THUMB;
    if (canvas) {
        const scale = Math.min(THUMB / canvas.width, THUMB / canvas.height, 1);
        const w = Math.max(1, Math.round(canvas.width * scale));
        const h = Math.max(1, Math.round(canvas.height * scale));
        thumb.getContext('2d').drawImage(canvas, (THUMB - w) / 2, (THUMB - h) / 2, w, h);
    }
    return thumb;
}

// The tree's rows, top of the stack first as layer panels show it.
function rows(nodes)
{
    const list = document.createElement('ol');
    list.className = 'tree';
    for (const node of [...nodes].reverse()) {
        const item = document.createElement('li');
        item.className = node.isGroup ? 'group' : 'layer';
        const row = document.createElement('div');
        row.className = 'row';
        const toggle = document.createElement('input');
        toggle.type = 'checkbox';
        toggle.checked = node.visible;
        toggle.dataset.index = String(node.index);
        toggle.title = 'visible';
        toggle.addEventListener('change', () => {
            node.visible = toggle.checked;
            const ms = render();
            const missing = doc.renderNotDrawn ? `; ${doc.renderNotDrawn} layers not drawn in full` : '';
            status.textContent = `${node.name} ${toggle.checked ? 'shown' : 'hidden'}; rendered in ${ms.toFixed(0)} ms${missing}`;
        });
        const name = document.createElement('span');
        name.className = 'name';
        name.textContent = node.name || '(unnamed)';
        name.title = node.name;
        const meta = document.createElement('span');
        meta.className = 'meta';
        meta.textContent = `${node.blendMode}${node.opacity < 255 ? ` ${Math.round(node.opacity / 2.55)}%` : ''}`;
        row.append(toggle, thumbnail(canvases.get(node.index)), name, meta);
        if (canvases.has(node.index)) {
            const save = document.createElement('button');
            save.textContent = 'PNG';
            save.title = 'export this layer as PNG';
            save.addEventListener('click', () => download(canvases.get(node.index), `${node.name || 'layer'}.png`));
            row.append(save);
        }
        item.append(row);
        if (node.children) item.append(rows(node.children));
        list.append(item);
    }
    return list;
}

async function load(file)
{
    status.textContent = `Reading ${file.name}…`;
    const started = performance.now();
    let opened;
    try {
        opened = await zqpsd.open(file);
    } catch (error) {
        status.textContent = `${file.name}: ${error.reason ?? error.message}`;
        document.body.dataset.state = 'failed';
        return;
    }
    doc?.close();
    doc = opened;
    canvases = new Map();
    for (const layer of doc.layers) {
        const canvas = layerCanvas(layer);
        if (canvas) canvases.set(layer.index, canvas);
    }
    const decoded = performance.now() - started;
    target.width = doc.width;
    target.height = doc.height;
    $('layers').replaceChildren(...rows(doc.tree).children);
    const ms = render();
    $('export-render').disabled = false;
    const missing = doc.renderNotDrawn ? ` (${doc.renderNotDrawn} layers not drawn in full)` : '';
    status.textContent = `${file.name}: ${doc.width} × ${doc.height}, ${doc.mode} ${doc.depth}-bit, ` +
        `${doc.layers.length} layers; decoded in ${decoded.toFixed(0)} ms, rendered in ` +
        `${ms.toFixed(0)} ms${missing}`;
    document.body.dataset.state = 'ready';
}

$('file').addEventListener('change', (event) => {
    const [file] = event.target.files;
    if (file) load(file);
});
$('export-render').addEventListener('click', () => download(target, 'render.png'));
document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    const [file] = event.dataTransfer.files;
    if (file) load(file);
});
zqpsd.init().then((z) => {
    document.body.dataset.state = 'idle';
    document.title = `zqpsd ${z.version} viewer`;
});
