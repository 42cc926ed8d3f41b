"""Reads every scene that a peer wrote (SCENES_DIR/*/file.psd) with the
library's reader, through interop_dump, and compares with the scene's
scene.json. Usage: check_reader.py INTEROP_DUMP SCENES_DIR"""
import os
import subprocess
import sys

import compare


def main():
    dump_tool, root = sys.argv[1], sys.argv[2]
    failures = []
    scenes = sorted(d for d in os.listdir(root) if os.path.exists(os.path.join(root, d, "file.psd")))
    for name in scenes:
        directory = os.path.join(root, name)
        want = compare.load(directory, "scene.json")
        got_dir = os.path.join(directory, "zqpsd")
        os.makedirs(got_dir, exist_ok=True)
        subprocess.run([dump_tool, os.path.join(directory, "file.psd"), got_dir], check=True)
        got = compare.load(got_dir, "dump.json")
        failures += compare.compare(want, directory, got, got_dir, "zqpsd reader",
                                    fields=want.get("fields", compare.compare.__defaults__[0]))
    for f in failures:
        print("FAIL", f)
    print(f"{len(scenes)} peer-written files read, {len(failures)} differences")
    return 1 if failures or not scenes else 0


if __name__ == "__main__":
    sys.exit(main())
