// The ag-psd document of a benchmark's images (composite first, then the
// layers bottom up, each { left, top, right, bottom, name, data } with RGBA
// data), and the options it is written with: ag-psd's own RLE channels, the
// bottom layer kept a layer rather than a background.
export const WRITE_OPTIONS = { noBackground: true };

export function agPsdDocument(width, height, images)
{
    const [composite, ...layers] = images;
    const imageData = (im) => ({ width: im.right - im.left, height: im.bottom - im.top, data: im.data });
    return {
        width,
        height,
        imageData: imageData(composite),
        children: layers.map((im) => ({
            name: im.name, left: im.left, top: im.top, right: im.right, bottom: im.bottom,
            opacity: 1, blendMode: 'normal', imageData: imageData(im),
        })),
    };
}
