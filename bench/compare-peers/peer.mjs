// What the peer contenders share: the report line of a timed job (seconds,
// peak resident memory of the process, bytes produced), and the command
// line of a reader: "read FILE.psd" times decode(FILE.psd); "dump FILE.psd
// OUT_DIR" writes what it decoded for the pixel check.
import fs from 'node:fs';
import { dumpImages } from './images.mjs';

export function now()
{
    return Number(process.hrtime.bigint()) / 1e9;
}

// The process's peak resident memory in KiB: VmHWM, which starts anew at
// exec (resourceUsage().maxRSS would count the forking parent's memory too).
export function peakRssKib()
{
    const line = fs.readFileSync('/proc/self/status', 'utf8').split('\n').find((l) => l.startsWith('VmHWM:'));
    return line ? parseInt(line.slice(6), 10) : -1;
}

export function report(seconds, bytes)
{
    console.log(JSON.stringify({ seconds, peak_rss_kib: peakRssKib(), bytes }));
}

// decode(file) returns { width, height, images: [{ index, left, top, right,
// bottom, data }] } with RGBA data, the composite (index -1) first.
export async function readerMain(decode, args)
{
    const [mode, file, out] = args;
    if (mode === 'read' && args.length === 2) {
        const start = now();
        const doc = await decode(file);
        const seconds = now() - start;
        report(seconds, doc.images.reduce((sum, im) => sum + im.data.length, 0));
    } else if (mode === 'dump' && args.length === 3) {
        const doc = await decode(file);
        dumpImages(out, doc.width, doc.height, doc.images);
    } else {
        return false;
    }
    return true;
}
