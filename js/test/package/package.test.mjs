// The npm tarball as a new user gets it: a fresh project installs it with
// npm and reads a PSD in Node and, with nothing but a static server and an
// import map, in a browser page. ZQPSD_PACKAGE names the tarball.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { tempDir } from '../support.mjs';
import { findChromium, launch } from '../browser/chromium.mjs';
import { serve } from '../browser/server.mjs';

const tarball = process.env.ZQPSD_PACKAGE ?? null;
const project = tempDir('zqpsd-project-');
after(() => fs.rmSync(project, { recursive: true, force: true }));

const WRITE_AND_READ = `
    const bytes = await zqpsd.write({ width: 3, height: 2, layers: [
        { name: 'Grün', width: 3, height: 2, rgba: new Uint8Array(24).fill(200) }] });
    const doc = await zqpsd.open(bytes);
    const result = [doc.width, doc.height, doc.layers.map((l) => l.name), doc.layers[0].rgba()[5]];
    doc.close();`;

before(() => {
    if (tarball === null) return;
    fs.writeFileSync(path.join(project, 'package.json'),
        JSON.stringify({ name: 'fresh-project', private: true, type: 'module' }));
    execFileSync('npm', ['install', '--no-audit', '--no-fund', '--loglevel=error', path.resolve(tarball)],
        { cwd: project, stdio: 'inherit' });
});

test('the installed package reads and writes in Node', { skip: tarball ? false : 'no ZQPSD_PACKAGE' }, () => {
    fs.writeFileSync(path.join(project, 'node.mjs'),
        `import * as zqpsd from 'zqpsd';\n${WRITE_AND_READ}\nconsole.log(JSON.stringify(result));\n`);
    const out = execFileSync(process.execPath, ['node.mjs'], { cwd: project, encoding: 'utf8' });
    assert.deepEqual(JSON.parse(out), [3, 2, ['Grün'], 200]);
});

test('the installed package reads and writes in a browser page', {
    skip: !tarball ? 'no ZQPSD_PACKAGE' : findChromium() === null ? 'no Chromium' : false,
}, async () => {
    fs.writeFileSync(path.join(project, 'index.html'), `<!doctype html><meta charset="utf-8">
<script type="importmap">{ "imports": { "zqpsd": "./node_modules/zqpsd/src/index.js" } }</script>
<script type="module">
    import * as zqpsd from 'zqpsd';
    ${WRITE_AND_READ}
    document.title = JSON.stringify(result);
</script>`);
    const server = await serve({ '/': project });
    const browser = await launch();
    try {
        const page = await browser.newPage();
        await page.goto(`${server.url}/index.html`);
        await page.waitForFunction(() => document.title.startsWith('['));
        assert.deepEqual(JSON.parse(await page.title()), [3, 2, ['Grün'], 200]);
    } finally {
        await browser.close();
        await server.close();
    }
});
