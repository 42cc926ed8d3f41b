// The image list that the benchmark's programs share (images.tsv): a first
// line "document WIDTH HEIGHT", then one line per image, the composite
// first: "INDEX LEFT TOP RIGHT BOTTOM FILE NAME", tab-separated, index -1 for
// the composite, FILE the image's RGBA bytes (rows from the top) in the same
// folder.
import fs from 'node:fs';
import path from 'node:path';

export function writeImageList(dir, width, height, images)
{
    const lines = [`document\t${width}\t${height}`];
    for (const im of images) {
        lines.push([im.index, im.left, im.top, im.right, im.bottom, im.file, im.name ?? ''].join('\t'));
    }
    fs.writeFileSync(path.join(dir, 'images.tsv'), lines.join('\n') + '\n');
}

export function readImageList(dir)
{
    const [head, ...rest] = fs.readFileSync(path.join(dir, 'images.tsv'), 'utf8').trimEnd().split('\n');
    const [, width, height] = head.split('\t');
    const images = rest.map((line) => {
        const [index, left, top, right, bottom, file, name] = line.split('\t');
        return { index: +index, left: +left, top: +top, right: +right, bottom: +bottom, file, name };
    });
    return { width: +width, height: +height, images };
}

// The RGBA bytes of one listed image, as ImageData-like { width, height, data }.
export function loadImage(dir, im)
{
    const bytes = fs.readFileSync(path.join(dir, im.file));
    return {
        width: im.right - im.left,
        height: im.bottom - im.top,
        data: new Uint8ClampedArray(bytes.buffer, bytes.byteOffset, bytes.byteLength),
    };
}

// Writes the images a reader produced (RGBA, in the order of `images`) in
// the same form, for the run's pixel check.
export function dumpImages(dir, width, height, images)
{
    fs.mkdirSync(dir, { recursive: true });
    const listed = images.map((im) => {
        const file = im.index < 0 ? 'composite.rgba' : `layer-${String(im.index).padStart(3, '0')}.rgba`;
        fs.writeFileSync(path.join(dir, file), im.data);
        return { ...im, file };
    });
    writeImageList(dir, width, height, listed);
}
