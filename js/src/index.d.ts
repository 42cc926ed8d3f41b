// zqpsd for JavaScript: layered Photoshop documents read and written by the
// zqpsd library, compiled to WebAssembly.

/** A rectangle in document pixels; right and bottom exclusive. */
export interface Bounds {
    left: number;
    top: number;
    right: number;
    bottom: number;
}

export type LayerKind = 'pixel' | 'group';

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

export interface LayerMask extends Bounds {
    width: number;
    height: number;
    /** The mask's value outside its rectangle, 0 to 255. */
    defaultColor: number;
    enabled: boolean;
    /** One byte per pixel of the rectangle, rows from the top. */
    data: Bytes;
}

/** A pixel layer or a group of a document. */
export declare class Layer {
    readonly document: Document;
    /** The layer's record number in the file, bottom of the stack first. */
    readonly index: number;
    readonly name: string;
    readonly kind: LayerKind;
    readonly bounds: Bounds;
    readonly left: number;
    readonly top: number;
    readonly width: number;
    readonly height: number;
    readonly visible: boolean;
    /** 0 to 255. */
    readonly opacity: number;
    /** 0 to 255; 255 when the file stores none. */
    readonly fillOpacity: number;
    /** A name such as "normal", "multiply" or "pass through". */
    readonly blendMode: string;
    /** The four-character key the file stores, such as "norm" or "mul ". */
    readonly blendKey: string;
    /** Clipped to the layer below. */
    readonly clipping: boolean;
    readonly hasMask: boolean;
    readonly maskBounds: Bounds;
    readonly maskEnabled: boolean;
    readonly maskDefaultColor: number;
    /** The layer group id of image resource 1026; 0 without. */
    readonly groupId: number;
    /** The enclosing group, or null at the top level. */
    readonly parent: Layer | null;
    /** A group's members, bottom first; undefined for a pixel layer. */
    readonly children?: Layer[];
    /** A group shown closed. */
    readonly closed?: boolean;
    /** The layer's own pixels over its bounds: RGBA, ready for `new ImageData(data, layer.width)`. */
    rgba(options?: PixelOptions): RgbaPixels;
    /** The same pixels without a copy: a view of the module's memory, valid until the next
     * call into the package (which may decode over it, or leave it empty). Never transfer
     * or keep its buffer, which is the module's memory. */
    rgbaView(options?: { applyMask?: boolean }): Uint8ClampedArray;
    /** The user mask, or null for a layer without one. */
    mask(): LayerMask | null;
    /** Not available in this build: throws an error whose code is "ZQPSD_UNAVAILABLE". */
    render(): RgbaPixels;
}

export declare class Document {
    readonly width: number;
    readonly height: number;
    /** The colour mode: "rgb". */
    readonly mode: string;
    /** Bits per channel: 8. */
    readonly depth: number;
    /** Planes of the merged image. */
    readonly channels: number;
    /** False when the file says its merged image is a placeholder. */
    readonly hasRealComposite: boolean;
    /** Pixels per inch, or null when the file gives none. */
    readonly resolution: { horizontal: number; vertical: number } | null;
    /** Every pixel layer and group in file order, bottom first. */
    readonly layers: Layer[];
    /** The top level of the layer tree, bottom first. */
    readonly tree: Layer[];
    /** The merged image stored in the file, RGBA over the whole canvas. */
    composite(options?: PixelOptions): RgbaPixels;
    /** The merged image without a copy, valid as Layer.rgbaView's. */
    compositeView(options?: { applyMask?: boolean }): Uint8ClampedArray;
    /** Not available in this build: throws an error whose code is "ZQPSD_UNAVAILABLE". */
    render(): RgbaPixels;
    /** Every pixel layer and group, depth first from the bottom of the stack. */
    descendants(): IterableIterator<Layer>;
    /** Frees the document; later pixel reads throw. Closing twice is allowed. */
    close(): void;
}

/** A failure reported by the library: its status code and reason text. */
export declare class ZqpsdError extends Error {
    readonly status: number;
    readonly reason: string;
}

/** RGBA pixels: an ImageData, or anything with width, height and data. */
export interface ImageLike {
    width: number;
    height: number;
    data: Uint8ClampedArray | Uint8Array;
}

interface NodeProperties {
    name?: string;
    /** A name ("multiply") or a key ("mul "); default "normal", "pass through" for a group. */
    blendMode?: string;
    /** 0 to 255 (default 255). */
    opacity?: number;
    visible?: boolean;
    /** The layer group id of image resource 1026. */
    groupId?: number;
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
    children: Array<PixelLayerDescription | GroupDescription>;
}

export interface DocumentDescription {
    width: number;
    height: number;
    /** Bottom first. */
    layers: Array<PixelLayerDescription | GroupDescription>;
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
