// Headless Chromium for the browser tests, driven by puppeteer-core, which
// downloads no browser: the one of CHROME_PATH, else chromium or
// chromium-headless-shell on PATH. Null when there is none.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export function findChromium()
{
    if (process.env.CHROME_PATH) return process.env.CHROME_PATH;
    for (const name of ['chromium', 'chromium-headless-shell', 'chromium-browser']) {
        try {
            return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
        } catch {
            // not this one
        }
    }
    return null;
}

// Launches a browser with a profile of its own, removed when it closes.
export async function launch()
{
    const executablePath = findChromium();
    if (executablePath === null) return null;
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zqpsd-chromium-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--force-color-profile=srgb', `--user-data-dir=${profile}`];
    // Chromium's sandbox refuses to run as root; as anyone else it stays on.
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    // Debian's /usr/bin/chromium is a wrapper script that reads its own
    // settings; puppeteer-core talks to it over a pipe.
    const browser = await puppeteer.launch({ executablePath, args, pipe: true, headless: true,
        defaultViewport: { width: 1280, height: 900, deviceScaleFactor: 1 } });
    const close = browser.close.bind(browser);
    browser.close = async () => {
        await close();
        fs.rmSync(profile, { recursive: true, force: true });
    };
    return browser;
}
