// A static server for the browser tests: folders mounted at URL prefixes,
// on a free port of the loopback interface, with the types browsers need
// (application/wasm lets the module compile while it downloads).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const TYPES = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
    '.json': 'application/json', '.wasm': 'application/wasm', '.png': 'image/png',
};

// mounts: { '/': dir, '/corpus/': dir, ... }; returns { url, close() }.
export async function serve(mounts)
{
    const prefixes = Object.keys(mounts).sort((a, b) => b.length - a.length);
    const server = http.createServer((request, response) => {
        const url = new URL(request.url, 'http://localhost');
        const pathname = decodeURIComponent(url.pathname);
        const prefix = prefixes.find((p) => pathname.startsWith(p));
        const root = prefix === undefined ? null : path.resolve(mounts[prefix]);
        const file = root && path.resolve(root, '.' + path.sep + pathname.slice(prefix.length));
        if (!file || (file !== root && !file.startsWith(root + path.sep)) || !fs.existsSync(file) ||
            !fs.statSync(file).isFile()) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, {
            'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream',
            'content-length': fs.statSync(file).size,
            'cache-control': 'no-store',
        });
        fs.createReadStream(file).pipe(response);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {
        url: `http://127.0.0.1:${server.address().port}`,
        close: () => new Promise((resolve) => server.close(resolve)),
    };
}
