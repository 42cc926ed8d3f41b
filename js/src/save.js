// Document.save(): the document as its tree now is, over a writer that
// starts as the opened file (zqpsd_writer_create_from), so that everything
// the package does not change is written back as it was read.
import { DocumentWriter } from './writer.js';
import { WRITE_ALPHA_AS_MASK } from './layouts.js';

// Writes doc's tree (or options.tree) and returns the file's bytes; with
// keep, the writer with the file's { data, size } in the module's memory
// in file, and the index each node got in writer.indexOf.
export function saveDocument(doc, options, keep = false)
{
    const native = doc.native;
    const w = new DocumentWriter(native, 'save');
    const file = w.run(
        (path, out) => native.exports.zqpsd_writer_create_from(path, doc.handle(),
            options.alphaAsMask ? WRITE_ALPHA_AS_MASK : 0, out),
        (writer) => {
            const tree = options.tree ?? doc.tree;
            if (!Array.isArray(tree)) throw new TypeError('zqpsd: save(): tree must be an array');
            for (const node of tree) w.add(writer, node);
            if (options.composite !== undefined) {
                w.composite(writer, options.composite, doc.width, doc.height);
            }
        }, keep);
    if (!keep) return file;
    w.file = file;
    return w;
}
