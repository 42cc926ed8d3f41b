"""The tables of bench/compare: per document, every contender's median time
over the rounds with its spread, its ratio to the fastest peer of the same
job, its ratio to the floor of its job, and its peak memory; and the machine
line printed with them."""
import os
import platform
import statistics
import subprocess


def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def _first(text, key):
    for line in text.splitlines():
        if line.startswith(key):
            return line.split(":", 1)[1].strip()
    return "?"


def load_average():
    return " ".join(_read("/proc/loadavg").split()[:3])


def machine():
    cpu = _first(_read("/proc/cpuinfo"), "model name")
    kib = int(_first(_read("/proc/meminfo"), "MemTotal").split()[0] or 0)
    return (f"{cpu}, {os.cpu_count()} cores, {kib / 1024 / 1024:.0f} GiB RAM, "
            f"Linux {platform.release()}")


def versions(node, python, here):
    def run(*command):
        try:
            return subprocess.run(command, capture_output=True, text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            return "?"
    modules = os.path.join(here, "node_modules")
    agpsd = run(node, "-p", f"require('{modules}/ag-psd/package.json').version")
    webtoon = run(node, "-p", f"require('{modules}/@webtoon/psd/package.json').version")
    psd_tools = run(python, "-c", "import psd_tools.version as v; print(v.__version__)")
    return (f"ag-psd {agpsd} and @webtoon/psd {webtoon} on Node {run(node, '--version')}; "
            f"psd-tools {psd_tools} on Python {run(python, '-c', 'import platform; print(platform.python_version())')}")


def summary(samples):
    """The median, least and greatest of a contender's seconds (and every
    round's), and its largest peak memory over the rounds, in MiB."""
    seconds = [s["seconds"] for s in samples]
    return {"median": statistics.median(seconds), "min": min(seconds), "max": max(seconds),
            "rss_mib": max(s["peak_rss_kib"] for s in samples) / 1024, "rounds": seconds}


def _time(seconds):
    return f"{seconds:.4f}" if seconds < 0.1 else f"{seconds:.3f}" if seconds < 10 else f"{seconds:.1f}"


def _spread(s):
    """The range of the rounds around the median, in percent."""
    return f"{100 * (s['min'] / s['median'] - 1):+.0f} / {100 * (s['max'] / s['median'] - 1):+.0f} %"


FLOOR_NAMES = {"memcpy": "memcpy", "memset-fresh": "fresh memset", "file-write": "file write"}


def table(doc, results, skipped):
    """results: [(contender, summary)] in the contenders' order."""
    fastest = {}
    for c, s in results:
        if c.peer:
            fastest[c.job] = min(fastest.get(c.job, s["median"]), s["median"])
    floor = {c.key: s["median"] for c, s in results if c.job == "floor"}
    lines = [f"**{doc['title']}**: file {doc['file_bytes'] / 1e6:.1f} MB, output "
             f"{doc['output_bytes'] / 1e6:.1f} MB (RGBA/BGRA of {doc['layers']} layers and the "
             "composite)", "",
             "| job | contender | median s | rounds vs median | x fastest peer | x floor | "
             "peak RSS MiB |",
             "|---|---|---|---|---|---|---|"]
    for job in ("read", "read in Chromium", "write", "render", "floor"):
        for c, s in results:
            if c.job != job:
                continue
            if job == "floor":
                versus_peer, versus_floor = "", "floor"
            else:
                versus_peer = f"{s['median'] / fastest[job]:.2f}" if job in fastest else ""
                versus_floor = (f"{s['median'] / floor[c.floor]:.1f} ({FLOOR_NAMES[c.floor]})"
                                if c.floor in floor else "")
            # A page's memory is not the process's: not shown.
            rss = f"{s['rss_mib']:.0f}" if s["rss_mib"] >= 0 else ""
            lines.append(f"| {job} | {c.name} | {_time(s['median'])} | {_spread(s)} | "
                         f"{versus_peer} | {versus_floor} | {rss} |")
        for n in skipped:
            if n.job == job:
                lines.append(f"| {job} | {n.name} | — ({n.reason}) | | | | |")
    return "\n".join(lines)
