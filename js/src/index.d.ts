// zqpsd for JavaScript: layered Photoshop documents read and written by the
// zqpsd library, compiled to WebAssembly.

/** A rectangle in document pixels; right and bottom exclusive. */
export interface Bounds {
    left: number;
    top: number;
    right: number;
    bottom: number;
}

/** What a layer is, named as psd-tools names it. */
export type LayerKind = 'pixel' | 'group' | 'artboard' | 'type' | 'shape' | 'smartobject' |
    'solidcolorfill' | 'gradientfill' | 'patternfill' | 'brightnesscontrast' | 'curves' |
    'exposure' | 'levels' | 'vibrance' | 'huesaturation' | 'colorbalance' | 'blackandwhite' |
    'photofilter' | 'channelmixer' | 'colorlookup' | 'invert' | 'posterize' | 'threshold' |
    'selectivecolor' | 'gradientmap' | 'adjustment';

/** The colour modes of the PSD header. */
export type ColorMode = 'bitmap' | 'grayscale' | 'indexed' | 'rgb' | 'cmyk' | 'multichannel' |
    'duotone' | 'lab';

/** Native samples: bytes at 1 and 8 bits, unsigned integers at 16, floats at 32. */
export type Samples = ReturnType<Uint8Array['slice']> | ReturnType<Uint16Array['slice']> |
    ReturnType<Float32Array['slice']>;

/** Pixels the package returns, in an ArrayBuffer of their own (so
 * `new ImageData(...)` takes them), typed as every TypeScript version
 * types a typed array's slice. */
export type RgbaPixels = ReturnType<Uint8ClampedArray['slice']>;
export type Bytes = ReturnType<Uint8Array['slice']>;

export interface PixelOptions {
    /** Apply the layer's enabled user mask to alpha (default true). */
    applyMask?: boolean;
    /** An array to decode into instead of a new one: at least 4 x width x height bytes. */
    into?: Uint8ClampedArray | Uint8Array;
}

export interface CompositeOptions {
    /** The colour as stored, blended with white where alpha is below 255 (default false:
     * straight colour). */
    stored?: boolean;
    /** Where the file holds a placeholder instead of the merged image (hasRealComposite false),
     * render the layers instead. */
    renderPlaceholder?: boolean;
    /** An array to decode into instead of a new one: at least 4 x width x height bytes. */
    into?: Uint8ClampedArray | Uint8Array;
}

export interface SampleOptions {
    /** A typed array to decode into instead of a new one, of at least the image's bytes. */
    into?: ArrayBufferView;
}

/** RGBA pixels given to setPixels: an ImageData or anything with width, height and data. */
export interface PixelsLike {
    width: number;
    height: number;
    data: Uint8ClampedArray | Uint8Array;
    left?: number;
    top?: number;
}

export interface LayerMask extends Bounds {
    width: number;
    height: number;
    /** The mask's value outside its rectangle, 0 to 255. */
    defaultColor: number;
    enabled: boolean;
    /** One byte per pixel of the rectangle, rows from the top. */
    data: Bytes;
}

/** A layer or a group of a document. The properties that save() writes back may be
 * changed: name, visible (hidden), opacity, fillOpacity, blendMode (blendKey), clipping and
 * groupId, and the pixels with setPixels(). */
export declare class Layer {
    readonly document: Document;
    /** The layer's record number in the file, bottom of the stack first. */
    readonly index: number;
    name: string;
    /** What the layer is: "pixel", "group", "type", "shape", "smartobject", a fill, or an
     * adjustment by name ("levels", "curves", ...), as psd-tools names them. */
    readonly kind: LayerKind;
    /** The block that decided the kind ("TySh", "SoLd", "levl", ...); empty for pixels and
     * groups. */
    readonly kindKey: string;
    /** True for a group (and an artboard): it has children. */
    readonly isGroup: boolean;
    readonly bounds: Bounds;
    /** The bounds, or for a group the union of its members' bounds. */
    readonly extent: Bounds;
    readonly left: number;
    readonly top: number;
    readonly width: number;
    readonly height: number;
    visible: boolean;
    /** The opposite of visible, as ag-psd has it. */
    hidden: boolean;
    /** 0 to 255. */
    opacity: number;
    /** 0 to 255; 255 when the file stores none. */
    fillOpacity: number;
    /** A name such as "normal", "multiply" or "pass through"; set a name or a key. */
    blendMode: string;
    /** The four-character key the file stores, such as "norm" or "mul ". */
    blendKey: string;
    /** Clipped to the layer below. */
    clipping: boolean;
    readonly hasMask: boolean;
    readonly maskBounds: Bounds;
    readonly maskEnabled: boolean;
    readonly maskDefaultColor: number;
    /** The layer group id of image resource 1026; 0 without. */
    groupId: number;
    /** The layer stores a transparency channel. */
    readonly hasTransparency: boolean;
    /** Samples per pixel of native(): the colour channels, then the transparency. */
    readonly samples: number;
    /** The enclosing group, or null at the top level. */
    readonly parent: Layer | null;
    /** A group's members, bottom first (save() writes them as they are then; descriptions of
     * new layers may go in too); undefined for other layers. */
    readonly children?: Layer[];
    /** A group shown closed. */
    readonly closed?: boolean;
    /** The layer's own pixels over its bounds: RGBA, ready for `new ImageData(data, layer.width)`,
     * 8-bit sRGB of any colour mode and depth. */
    rgba(options?: PixelOptions): RgbaPixels;
    /** The same pixels without a copy: a view of the module's memory, valid until the next
     * call into the package (which may decode over it, or leave it empty). Never transfer
     * or keep its buffer, which is the module's memory. */
    rgbaView(options?: { applyMask?: boolean }): Uint8ClampedArray;
    /** The samples as stored, `samples` a pixel: Uint8Array, Uint16Array (16 bits) or
     * Float32Array (32 bits). */
    native(options?: SampleOptions): Samples;
    /** One channel's native samples: 0, 1, ... colour, -1 transparency (over bounds),
     * -2 the user mask (over maskBounds). */
    plane(channel: number, options?: SampleOptions): Samples;
    /** The user mask, or null for a layer without one. */
    mask(): LayerMask | null;
    /** New pixels for save(), at left and top (default: where the layer is); its masks stay. */
    setPixels(image: PixelsLike, position?: { left?: number; top?: number }): this;
    /** The layer (a group with its members) composited alone by the library: on transparency,
     * as if visible, with the layers clipped to it; RGBA over options.area, by default its
     * extent. */
    render(options?: RenderOptions): RgbaPixels;
    /** The same without a copy, valid as rgbaView's. */
    renderView(options?: { area?: Area }): Uint8ClampedArray;
    /** Whether a property save() writes, or the pixels, changed since the file was read. */
    edited(): boolean;
}

/** A rectangle of the canvas: right and bottom, or width and height. */
export type Area = { left: number; top: number } &
    ({ right: number; bottom: number } | { width: number; height: number });

export interface RenderOptions {
    /** The canvas rectangle to render, also beyond the canvas. */
    area?: Area;
    /** An array to render into instead of a new one: at least 4 x width x height bytes. */
    into?: Uint8ClampedArray | Uint8Array;
}

/** A plane of the merged image. */
export interface DocumentChannel {
    readonly index: number;
    /** "color", "transparency", or "extra" (alpha and spot channels). */
    readonly kind: 'color' | 'transparency' | 'extra';
    /** An extra channel's name; empty for the others. */
    readonly name: string;
}

export interface DocumentFormat {
    /** 1 PSD, 2 PSB. */
    readonly version: number;
    readonly mode: ColorMode;
    /** Bits per sample: 1, 8, 16 or 32. */
    readonly depth: number;
    readonly bytesPerSample: number;
    readonly colorChannels: number;
    /** The merged image has a transparency plane. */
    readonly compositeHasAlpha: boolean;
    /** Planes of the merged image after its colour and transparency. */
    readonly extraChannels: number;
    readonly hasIccProfile: boolean;
}

/** What a layer tree to write holds: layers of open documents, and descriptions of new ones. */
export type TreeNode = Layer | PixelLayerDescription | GroupDescription;

export interface SaveOptions {
    /** The tree to write instead of the document's own, bottom first. */
    tree?: TreeNode[];
    /** A new merged image (RGBA, width x height); without it the file's stays. */
    composite?: ImageLike | Uint8ClampedArray | Uint8Array;
    /** New layers' alpha below 255 as a user mask over an opaque transparency channel. */
    alphaAsMask?: boolean;
}

export declare class Document {
    readonly width: number;
    readonly height: number;
    /** 1 for PSD, 2 for PSB (the large document format). */
    readonly version: number;
    readonly mode: ColorMode;
    /** Bits per sample: 1, 8, 16 or 32. */
    readonly depth: number;
    readonly format: DocumentFormat;
    /** Planes of the merged image, as the header counts them. */
    readonly channelCount: number;
    readonly channels: ReadonlyArray<DocumentChannel>;
    /** False when the file says its merged image is a placeholder. */
    readonly hasRealComposite: boolean;
    /** Pixels per inch, or null when the file gives none. */
    readonly resolution: { horizontal: number; vertical: number } | null;
    /** Every layer and group in file order, bottom first, as the file holds them. */
    readonly layers: Layer[];
    /** The top level of the layer tree, bottom first; save() writes it as it is then
     * (descriptions of new layers may go in too). */
    readonly tree: Layer[];
    /** The merged image stored in the file, RGBA over the whole canvas. */
    composite(options?: CompositeOptions): RgbaPixels;
    /** The merged image without a copy, valid as Layer.rgbaView's. */
    compositeView(options?: { stored?: boolean; renderPlaceholder?: boolean }): Uint8ClampedArray;
    /** The merged image's samples as stored (format.colorChannels a pixel, then the
     * transparency where format.compositeHasAlpha). */
    compositeNative(options?: SampleOptions): Samples;
    /** One plane of the merged image (channels[index]) as stored. */
    plane(index: number, options?: SampleOptions): Samples;
    /** The layers composited by the library (blend modes, opacities, masks, vector masks,
     * clipping, groups, blend-if, knockout) as the document now is, its edits included: RGBA,
     * straight alpha, over options.area (by default the canvas). */
    render(options?: RenderOptions): RgbaPixels;
    /** The same without a copy, valid as Layer.rgbaView's. */
    renderView(options?: { area?: Area }): Uint8ClampedArray;
    /** Visible layers the last render did not draw in full (adjustments, gradient and pattern
     * fills and most layer effects are not drawn yet). */
    readonly renderNotDrawn: number;
    /** Whether the tree or a layer of it changed since the file was read. */
    edited(): boolean;
    /** The document as its tree now is, as a PSD file: the file's layers copied as stored with
     * the changes made to them, those taken out of the tree left out, descriptions added as new
     * layers. */
    save(options?: SaveOptions): Bytes;
    /** Every layer and group, depth first from the bottom of the stack. */
    descendants(): IterableIterator<Layer>;
    /** Frees the document; later pixel reads throw. Closing twice is allowed. */
    close(): void;
}

/** A failure reported by the library: its status code and reason text. */
export declare class ZqpsdError extends Error {
    readonly status: number;
    /** Why, in the library's words: what was found and where. */
    readonly reason: string;
    /** The status code's own text. */
    readonly statusText: string;
}

/** RGBA pixels: an ImageData, or anything with width, height and data. */
export interface ImageLike {
    width: number;
    height: number;
    data: Uint8ClampedArray | Uint8Array;
}

/** A user mask to write, as Layer.mask() gives one. */
export interface MaskDescription {
    left?: number;
    top?: number;
    width?: number;
    height?: number;
    right?: number;
    bottom?: number;
    /** One byte a pixel, rows from the top. */
    data: Uint8Array | Uint8ClampedArray;
    /** The mask outside its rectangle, 0 to 255 (default 0). */
    defaultColor?: number;
    /** Default true. */
    enabled?: boolean;
}

interface NodeProperties {
    name?: string;
    /** A name ("multiply") or a key ("mul "); default "normal", "pass through" for a group. */
    blendMode?: string;
    /** 0 to 255 (default 255). */
    opacity?: number;
    visible?: boolean;
    hidden?: boolean;
    /** The layer group id of image resource 1026. */
    groupId?: number;
    /** Clipped to the layer below. */
    clipping?: boolean;
    /** 0 to 255; none stored by default. */
    fillOpacity?: number;
    mask?: MaskDescription;
}

export interface PixelLayerDescription extends NodeProperties {
    left?: number;
    top?: number;
    imageData?: ImageLike;
    width?: number;
    height?: number;
    rgba?: Uint8ClampedArray | Uint8Array;
    /** With alphaAsMask: store the mask disabled. */
    maskDisabled?: boolean;
}

export interface GroupDescription extends NodeProperties {
    /** Descriptions, or layers of an open document of the same mode and depth (copied). */
    children: TreeNode[];
}

export interface DocumentDescription {
    width: number;
    height: number;
    /** Bottom first. */
    layers: TreeNode[];
    /** The merged image; without it the library flattens the visible layers. */
    composite?: ImageLike | Uint8ClampedArray | Uint8Array;
    /** Store alpha below 255 as a user mask over an opaque transparency channel. */
    alphaAsMask?: boolean;
}

/** A loaded module, whose calls are synchronous. */
export declare class Zqpsd {
    /** The library's version, such as "1.0.4". */
    readonly version: string;
    open(data: ArrayBuffer | ArrayBufferView): Document;
    write(description: DocumentDescription): Bytes;
}

export interface InitOptions {
    /** Where the .wasm is, its bytes or a compiled module, when it is not beside the package. */
    wasm?: string | URL | ArrayBuffer | ArrayBufferView | WebAssembly.Module;
}

/** Loads the module (once; open and write call it themselves). */
export declare function init(options?: InitOptions): Promise<Zqpsd>;
export declare function open(data: ArrayBuffer | ArrayBufferView | Blob | Response): Promise<Document>;
/** Node: opens the document at path, read straight into the module's memory. */
export declare function openFile(path: string | URL): Promise<Document>;
export declare function write(description: DocumentDescription): Promise<Bytes>;
export declare function blendModeName(key: string): string;
export declare function blendModeKey(nameOrKey: string): string | null;
