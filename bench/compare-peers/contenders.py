"""The contenders of bench/compare for one document: each a command that
runs one timed job in a process of its own and prints one report line
(seconds, peak resident memory, bytes), so that every figure's peak memory is
its own.

Jobs: "read" (open the file, decode every layer and the composite to pixels,
close), "read in Chromium" (the same in a page, from the document's bytes
in an ArrayBuffer), "write" (build the same document from pixels in memory
and write the file), "render" (open the file, render the canvas from its
layers, close) and "floor" (the machine's own floors, measured in the same
run)."""
import os
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))


@dataclass
class Contender:
    name: str
    job: str                      # "read", "write" or "floor"
    command: list
    peer: bool = False            # a peer library (ratios are to the fastest peer)
    floor: str = ""               # the floor its time is divided by
    key: str = ""                 # a floor's own key
    env: dict = field(default_factory=dict)
    output: str = ""              # a file the job writes, removed before each round
    dump: list = None             # the command that writes what it decoded, for the check


@dataclass
class NotRun:
    """A job a peer cannot do, shown in the table with the reason."""
    name: str
    job: str
    reason: str


@dataclass
class Tools:
    driver: str
    floors: str
    node: str
    python: str
    out_dir: str


def _threads_env(threads):
    # The library reads ZQPSD_THREADS; without --threads the rows run with
    # it unset, whatever the caller's environment holds.
    return {"ZQPSD_THREADS": str(threads)} if threads else {"ZQPSD_THREADS": None}


def ours(tools, doc_dir, threads=None):
    """Our library's read (host buffers fresh and warm) and write jobs, with
    ZQPSD_THREADS=threads when given."""
    psd = os.path.join(doc_dir, "document.psd")
    suffix = f", ZQPSD_THREADS={threads}" if threads else ""
    env = _threads_env(threads)
    out = os.path.join(tools.out_dir, f"zqpsd-threads{threads or 0}.psd")
    dump = [tools.driver, "dump", psd]
    return [
        Contender(f"zqpsd, fresh buffers{suffix}", "read", [tools.driver, "read", "fresh", psd],
                  floor="memset-fresh", env=env, dump=dump),
        Contender(f"zqpsd, warm buffers{suffix}", "read", [tools.driver, "read", "warm", psd],
                  floor="memcpy", env=env),
        Contender(f"zqpsd{suffix}", "write", [tools.driver, "write", doc_dir, out],
                  floor="file-write", env=env, output=out),
        Contender(f"zqpsd{suffix}", "render", [tools.driver, "render", psd], env=env),
    ]


def peers(tools, doc_dir):
    psd = os.path.join(doc_dir, "document.psd")
    agpsd = [tools.node, os.path.join(HERE, "agpsd.mjs")]
    webtoon = [tools.node, os.path.join(HERE, "webtoon.mjs")]
    psd_tools = [tools.python, os.path.join(HERE, "psd_tools_peer.py")]
    out = os.path.join(tools.out_dir, "ag-psd.psd")
    return [
        Contender("ag-psd", "read", agpsd + ["read", psd], peer=True, floor="memset-fresh",
                  dump=agpsd + ["dump", psd]),
        Contender("@webtoon/psd", "read", webtoon + ["read", psd], peer=True,
                  floor="memset-fresh", dump=webtoon + ["dump", psd]),
        Contender("psd-tools", "read", psd_tools + ["read", psd], peer=True,
                  floor="memset-fresh", dump=psd_tools + ["dump", psd]),
        Contender("ag-psd", "write", agpsd + ["write", doc_dir, out], peer=True,
                  floor="file-write", output=out),
        Contender("psd-tools, composite(force=True)", "render", psd_tools + ["render", psd],
                  peer=True),
    ]


def wasm(tools, doc_dir):
    """The WebAssembly build in Node: new arrays (as the peers return), the
    caller's arrays made before the clock (as our warm buffers), views of the
    module's memory, and the writer."""
    psd = os.path.join(doc_dir, "document.psd")
    ours = [tools.node, os.path.join(HERE, "zqpsd_wasm.mjs")]
    out = os.path.join(tools.out_dir, "zqpsd-wasm.psd")
    return [
        Contender("zqpsd WebAssembly, new arrays", "read", ours + ["read", psd],
                  floor="memset-fresh", dump=ours + ["dump", psd]),
        Contender("zqpsd WebAssembly, the caller's arrays", "read", ours + ["into", psd],
                  floor="memcpy"),
        Contender("zqpsd WebAssembly, views of its memory", "read", ours + ["views", psd],
                  floor="memcpy"),
        Contender("zqpsd WebAssembly", "write", ours + ["write", doc_dir, out],
                  floor="file-write", output=out),
    ]


def chromium(tools, doc_dir):
    """Every JavaScript reader in headless Chromium (browser_peer.mjs); its
    pixels are checked by the package's own browser tests."""
    psd = os.path.join(doc_dir, "document.psd")
    page = [tools.node, os.path.join(HERE, "browser_peer.mjs")]
    return [
        Contender("zqpsd WebAssembly, new arrays", "read in Chromium", page + ["zqpsd", psd]),
        Contender("zqpsd WebAssembly, the caller's arrays", "read in Chromium",
                  page + ["zqpsd-into", psd]),
        Contender("zqpsd WebAssembly, views of its memory", "read in Chromium",
                  page + ["zqpsd-views", psd]),
        Contender("ag-psd", "read in Chromium", page + ["ag-psd", psd], peer=True),
        Contender("@webtoon/psd", "read in Chromium", page + ["webtoon", psd], peer=True),
    ]


def not_run():
    return [
        NotRun("@webtoon/psd", "write", "read-only library"),
        NotRun("psd-tools", "write", "builds no layered document from pixels"),
        NotRun("ag-psd", "render", "no compositor: gives the stored merged image"),
        NotRun("@webtoon/psd", "render", "composite() decodes the stored merged image or one "
               "layer; it does not blend layers"),
    ]


def floors(tools, doc_dir):
    out = os.path.join(tools.out_dir, "file-write.bin")
    return [
        Contender("memcpy of the output (warm)", "floor", [tools.floors, "memcpy", doc_dir],
                  key="memcpy"),
        Contender("memset of the output into fresh pages", "floor",
                  [tools.floors, "memset-fresh", doc_dir], key="memset-fresh"),
        Contender("write of a file of the document's size (no fsync)", "floor",
                  [tools.floors, "file-write", doc_dir, out], key="file-write", output=out),
    ]


def environment(contender):
    env = dict(os.environ)
    for name, value in contender.env.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env
