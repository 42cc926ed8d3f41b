"""Batch conversion in hostile surroundings: a file name that is not UTF-8,
a document that claims a huge layer, a folder where results.jsonl goes, and
files of the user's that look like temporaries after an interrupted run.
Each runs on a local cluster of one worker process."""
import json
import os
import subprocess
import sys

import numpy as np
import pytest

import zqpsd

pytest.importorskip("distributed")


def batch(*args, timeout=300):
    return subprocess.run([sys.executable, "-m", "zqpsd", "batch", "--workers", "1",
                           *map(str, args)], capture_output=True, text=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)


def results_of(out):
    """The result records by path: surrogate-escaped str for odd bytes."""
    text = (out / "results.jsonl").read_bytes().decode("utf-8")  # valid UTF-8 throughout
    return {record["path"]: record for record in map(json.loads, text.splitlines())}


def small_document(path, side=8):
    zqpsd.write(path, (side, side), [zqpsd.PixelLayer("a", np.full((side, side, 4), 99, np.uint8))])


@pytest.mark.skipif(sys.platform == "win32", reason="names are UTF-16 there")
@pytest.mark.parametrize("job", ["extract", "index", "thumbnail"])
def test_a_file_name_that_is_not_utf8_is_converted_with_the_others(tmp_path, job):
    src = tmp_path / "src"
    src.mkdir()
    small_document(src / "good.psd")
    odd = os.path.join(os.fsencode(src), b"b\xe4r.psd")
    small_document(odd)
    out = tmp_path / "out"
    for run in range(2):
        finished = batch(src, "--out", out, "--job", job)
        assert finished.returncode == 0, finished.stderr
        records = results_of(out)
        assert sorted(map(os.fsencode, records)) == sorted([odd, os.fsencode(src / "good.psd")])
        expected = "done" if run == 0 else "up-to-date"
        assert {record["status"] for record in records.values()} == {expected}
    names = os.listdir(os.fsencode(out))
    assert any(name.startswith(b"b\xe4r") for name in names)


def bomb_document():
    """99 bytes: a 1 x 1 document whose one layer claims 30000 x 30000
    pixels and stores no channel."""
    u16, u32 = (lambda v: v.to_bytes(2, "big")), (lambda v: v.to_bytes(4, "big"))
    header = b"8BPS" + u16(1) + bytes(6) + u16(3) + u32(1) + u32(1) + u16(8) + u16(3)
    record = (u32(0) + u32(0) + u32(30000) + u32(30000) + u16(0) + b"8BIMnorm" +
              bytes([255, 0, 0, 0]) + u32(12) + u32(0) + u32(0) + bytes(4))
    layers = u16(1) + record
    section = u32(len(layers)) + layers + u32(0)
    return header + u32(0) + u32(0) + u32(len(section)) + section + u16(0) + bytes(3)


def test_documents_claiming_huge_layers_are_skipped_by_default(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    small_document(src / "small.psd")
    (src / "bomb.psd").write_bytes(bomb_document())
    with zqpsd.open(src / "bomb.psd") as doc:
        assert doc.layers[0].width == 30000
    out = tmp_path / "out"
    finished = batch(src, "--out", out, "--job", "extract")
    assert finished.returncode == 0, finished.stderr
    records = results_of(out)
    assert records[str(src / "bomb.psd")]["status"] == "too-large"
    assert records[str(src / "small.psd")]["status"] == "done"
    # --max-pixels 0 lifts the limit (the small document alone, to stay quick).
    lifted = batch(src / "small.psd", "--out", tmp_path / "lifted", "--max-pixels", "0")
    assert lifted.returncode == 0, lifted.stderr


def test_a_folder_where_the_results_go_is_refused_up_front(tmp_path):
    src = tmp_path / "src"
    (src / "results.jsonl").mkdir(parents=True)
    small_document(src / "results.jsonl" / "inside.psd")
    finished = batch(src, "--out", src, "--job", "index")
    assert finished.returncode == 1
    assert "results.jsonl is not a file" in finished.stderr, finished.stderr
    assert "Traceback" not in finished.stderr and "Errno" not in finished.stderr
    assert not (src / "results.jsonl" / "inside.json").exists()


def test_an_interrupted_run_leaves_the_users_hidden_files(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    small_document(src / "a.psd")
    out = tmp_path / "out"
    (out / ".zqpsd-batch" / "run-1-1").mkdir(parents=True)  # as a killed run leaves it
    (out / "sub").mkdir()
    users = [out / "settings.json.backup", out / "sub" / "photo.png.zqpsd-12.tmp",
             out / "notes.jsonl.zqpsd-1-2.tmp.v1"]
    for path in users:
        path.write_text("the user's")
    ours = out / "a.json.zqpsd-4321-0.tmp"  # a temporary an interrupted run left
    ours.write_text("half")
    finished = batch(src, "--out", out, "--job", "index")
    assert finished.returncode == 0, finished.stderr
    assert all(path.read_text() == "the user's" for path in users)
    assert not ours.exists()
