// ag-psd's contenders in bench/compare.
//   node agpsd.mjs read FILE.psd         reads the file and decodes every
//                                        layer and the composite into RGBA
//                                        (useImageData: plain pixel arrays,
//                                        no canvas)
//   node agpsd.mjs dump FILE.psd OUT_DIR the same, written for the check
//   node agpsd.mjs write DOC_DIR OUT.psd encodes the document of
//                                        DOC_DIR/images.tsv from pixels in
//                                        memory and writes the file
import fs from 'node:fs';
import { initializeCanvas, readPsd, writePsdBuffer } from 'ag-psd';
import { agPsdDocument, WRITE_OPTIONS } from './agpsd_document.mjs';
import { loadImage, readImageList } from './images.mjs';
import { now, readerMain, report } from './peer.mjs';

initializeCanvas(() => { throw new Error('no canvas: pixels are read as image data'); },
    (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }));

function decode(file)
{
    const psd = readPsd(fs.readFileSync(file), { useImageData: true, skipThumbnail: true });
    const image = (index, node) => ({
        index, left: node.left ?? 0, top: node.top ?? 0, right: node.right ?? psd.width,
        bottom: node.bottom ?? psd.height, data: node.imageData.data,
    });
    const images = [image(-1, psd), ...(psd.children ?? []).map((layer, i) => image(i, layer))];
    return { width: psd.width, height: psd.height, images };
}

function write(dir, out)
{
    const list = readImageList(dir);
    const images = list.images.map((im) => ({ ...im, data: loadImage(dir, im).data }));
    const start = now();
    const psd = agPsdDocument(list.width, list.height, images);
    fs.writeFileSync(out, writePsdBuffer(psd, WRITE_OPTIONS));
    report(now() - start, fs.statSync(out).size);
}

const args = process.argv.slice(2);
if (args[0] === 'write' && args.length === 3) {
    write(args[1], args[2]);
} else if (!(await readerMain(decode, args))) {
    console.error('usage: node agpsd.mjs read FILE.psd | dump FILE.psd OUT_DIR | write DOC_DIR OUT.psd');
    process.exit(2);
}
