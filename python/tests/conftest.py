"""Shared fixtures: where the real-world files are, and the peers."""
import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = ROOT.parent / "shared" / "corpus"
INTEROP = ROOT / "tests" / "interop"


def corpus_files():
    if not CORPUS.is_dir():
        return []
    return sorted(CORPUS.glob("*.psd"))


@pytest.fixture(scope="session")
def agpsd():
    """Runs tests/interop/dump_agpsd_tree.mjs on a file: ag-psd's view of its
    tree, names and pixels. Skips when Node or the pinned ag-psd is missing
    (scripts/test-python.sh installs both)."""
    node = shutil.which("node")
    if node is None or not (INTEROP / "node_modules" / "ag-psd").is_dir():
        pytest.skip("ag-psd is not installed (npm ci in tests/interop)")

    def dump(psd_file, out_dir):
        subprocess.run([node, str(INTEROP / "dump_agpsd_tree.mjs"), str(psd_file), str(out_dir)],
                       check=True)
        import json
        with open(os.path.join(out_dir, "tree.json")) as f:
            return json.load(f)

    return dump
