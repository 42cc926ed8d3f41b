// The contenders of bench/compare in headless Chromium: a page gets the
// document's bytes as an ArrayBuffer, then, timed in the page, one library
// decodes every layer and the composite into RGBA.
//   node browser_peer.mjs LIBRARY FILE.psd
// LIBRARY: zqpsd (new arrays), zqpsd-into (arrays made and touched before
// the clock starts), zqpsd-views (views of the module's memory), ag-psd or
// webtoon. Chromium and puppeteer-core as for the package's tests
// (js/test/browser). The report line gives no memory (-1): the page's is
// not this process's.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch } from '../../js/test/browser/chromium.mjs';
import { serve } from '../../js/test/browser/server.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const [library, file] = process.argv.slice(2);

// Runs in the page; returns { seconds, bytes }.
async function decodeInPage(name)
{
    const buffer = await (await fetch('/document/document.psd')).arrayBuffer();
    let decode;
    if (name.startsWith('zqpsd')) {
        const api = await import('/zqpsd/src/index.js');
        const zqpsd = await api.init();
        const views = name === 'zqpsd-views';
        let arrays = null;
        if (name === 'zqpsd-into') {
            // Sized by a module of its own, whose memory is not the timed one's.
            const sizer = (await api.init({ wasm: '/zqpsd/wasm/zqpsd.wasm' })).open(buffer);
            arrays = [new Uint8ClampedArray(4 * sizer.width * sizer.height).fill(1),
                ...sizer.layers.map((l) => new Uint8ClampedArray(4 * l.width * l.height).fill(1))];
            sizer.close();
        }
        decode = () => {
            const doc = zqpsd.open(buffer);
            let bytes = (views ? doc.compositeView() : doc.composite({ into: arrays?.[0] })).length;
            for (const [k, layer] of doc.layers.entries()) {
                bytes += (views ? layer.rgbaView() : layer.rgba({ into: arrays?.[k + 1] })).length;
            }
            doc.close();
            return bytes;
        };
    } else if (name === 'ag-psd') {
        await new Promise((resolve, reject) => {
            const script = document.createElement('script');
            script.src = '/modules/ag-psd/dist/bundle.js';
            script.onload = resolve;
            script.onerror = reject;
            document.head.append(script);
        });
        decode = () => {
            const psd = window.agPsd.readPsd(buffer, { useImageData: true, skipThumbnail: true });
            return (psd.children ?? []).reduce((sum, l) => sum + (l.imageData?.data.length ?? 0),
                psd.imageData.data.length);
        };
    } else {
        const Psd = (await import('/modules/@webtoon/psd/dist/index.js')).default;
        decode = async () => {
            const psd = Psd.parse(buffer);
            let bytes = (await psd.composite(false)).length;
            for (const layer of psd.layers) bytes += (await layer.composite(false)).length;
            return bytes;
        };
    }
    const start = performance.now();
    const bytes = await decode();
    return { seconds: (performance.now() - start) / 1000, bytes };
}

const server = await serve({
    '/zqpsd/': path.join(HERE, '../../js'), '/modules/': path.join(HERE, 'node_modules'),
    '/document/': path.dirname(path.resolve(file)),
});
const browser = await launch();
try {
    const page = await browser.newPage();
    await page.goto(`${server.url}/zqpsd/viewer/index.html`);
    const result = await page.evaluate(decodeInPage, library);
    console.log(JSON.stringify({ seconds: result.seconds, peak_rss_kib: -1, bytes: result.bytes }));
} finally {
    await browser.close();
    await server.close();
}
