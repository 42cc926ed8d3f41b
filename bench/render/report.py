#!/usr/bin/python3
"""Joins render_check's and psd_tools_render.py's lines: the error of each
document (mean absolute error over the compared channels: red, green, blue,
and alpha where the stored image has it), by document and by feature, and the
speed against psd-tools' composite(force=True) of every document both render
(ours: zqpsd_render, the layers decoded and drawn; opening apart), on one
thread and, given render_check's lines with ZQPSD_THREADS=8, on eight.

Usage: report.py render_check.tsv psd_tools.tsv [--threads render_check8.tsv] [--files]
"""
import csv
import statistics
import sys


def error(row):
    channels = [float(row[k]) for k in ("mae_r", "mae_g", "mae_b")]
    if row.get("alpha", "1") == "1" and row.get("mae_a"):
        channels.append(float(row["mae_a"]))
    return sum(channels) / len(channels)


def read(path):
    return {r["file"]: r for r in csv.DictReader(open(path), delimiter="\t")}


def main():
    ours = read(sys.argv[1])
    peer = read(sys.argv[2])
    eight = read(sys.argv[sys.argv.index("--threads") + 1]) if "--threads" in sys.argv else {}
    compared = [r for r in ours.values() if r["status"] == "compared"]
    rows = []
    for r in sorted(compared, key=lambda r: r["file"]):
        p = peer.get(r["file"])
        p_ok = p is not None and p["status"] == "compared"
        if p_ok:
            p["alpha"] = r["alpha"]
        rows.append({
            "file": r["file"], "ours": error(r), "peer": error(p) if p_ok else None,
            "ms": float(r["render_ms"]), "render_ms": float(r["render_ms"]),
            "peer_ms": float(p["composite_ms"]) if p_ok else None,
            "features": r["features"].split(), "not_drawn": int(r["not_drawn"]),
        })

    print("## By document (%d with a real merged image)\n" % len(rows))
    both = [x for x in rows if x["peer"] is not None]
    print("| | ours | psd-tools |\n|---|---|---|")
    print("| mean error, all | %.2f | %.2f (on %d it renders) |" % (
        statistics.mean(x["ours"] for x in rows), statistics.mean(x["peer"] for x in both),
        len(both)))
    print("| mean error, where psd-tools renders | %.2f | %.2f |" % (
        statistics.mean(x["ours"] for x in both), statistics.mean(x["peer"] for x in both)))
    print("| median | %.3f | %.3f |" % (statistics.median(x["ours"] for x in rows),
                                        statistics.median(x["peer"] for x in both)))
    closer = sum(1 for x in both if x["ours"] <= x["peer"] + 0.005)
    print("| documents where ours is at least as close | %d of %d | |" % (closer, len(both)))
    real = [x for x in rows if "merged-uniform" not in x["features"]]
    real_both = [x for x in real if x["peer"] is not None]
    print("| mean error, without the %d whose merged image is one colour | %.2f | %.2f |" % (
        len(rows) - len(real), statistics.mean(x["ours"] for x in real),
        statistics.mean(x["peer"] for x in real_both)))
    full = [x for x in real if x["not_drawn"] == 0]
    print("| mean error, of those with nothing left undrawn | %.2f (%d) | %.2f |" % (
        statistics.mean(x["ours"] for x in full),
        len(full), statistics.mean(x["peer"] for x in full if x["peer"] is not None)))

    print("\n## By feature (documents using it)\n")
    print("| feature | documents | ours | psd-tools |\n|---|---|---|---|")
    features = sorted({f for x in rows for f in x["features"]})
    for f in features + ["(none)"]:
        group = [x for x in rows if (f in x["features"]) or (f == "(none)" and not x["features"])]
        if not group:
            continue
        peer_group = [x["peer"] for x in group if x["peer"] is not None]
        print("| %s | %d | %.2f | %s |" % (
            f, len(group), statistics.mean(x["ours"] for x in group),
            "%.2f" % statistics.mean(peer_group) if peer_group else "-"))

    # Speed: every document both render, compared or not.
    timed = []
    for name, r in sorted(ours.items()):
        p = peer.get(name)
        if not p or not p.get("composite_ms") or not r.get("render_ms"):
            continue
        ms1 = float(r["render_ms"])
        ms8 = float(eight[name]["render_ms"]) if name in eight and eight[name].get("render_ms") \
            else None
        timed.append({"file": name, "peer_ms": float(p["composite_ms"]), "ms": ms1, "ms8": ms8,
                      "open_ms": float(r["open_ms"]), "pixels": int(r["width"]) * int(r["height"])})
    print("\n## Speed: psd-tools' composite(force=True) time / ours (zqpsd_render: decode and "
          "render; opening apart)\n")
    print("| | one thread | ZQPSD_THREADS=8 |\n|---|---|---|")
    with8 = [x for x in timed if x["ms8"]]
    print("| documents | %d | %d |" % (len(timed), len(with8)))
    print("| total, psd-tools | %.0f ms | |" % sum(x["peer_ms"] for x in timed))
    print("| total, ours | %.1f ms | %.1f ms |" % (
        sum(x["ms"] for x in timed), sum(x["ms8"] for x in with8)))
    print("| ratio of totals | %.0fx | %.0fx |" % (
        sum(x["peer_ms"] for x in timed) / sum(x["ms"] for x in timed),
        sum(x["peer_ms"] for x in with8) / max(1e-9, sum(x["ms8"] for x in with8))))
    r1 = [x["peer_ms"] / x["ms"] for x in timed]
    r8 = [x["peer_ms"] / x["ms8"] for x in with8]
    print("| median ratio | %.0fx | %s |" % (
        statistics.median(r1), "%.0fx" % statistics.median(r8) if r8 else "-"))
    worst1 = min(timed, key=lambda x: x["peer_ms"] / x["ms"])
    print("| smallest ratio | %.1fx (%s) | %s |" % (
        worst1["peer_ms"] / worst1["ms"], worst1["file"],
        "%.1fx (%s)" % min((x["peer_ms"] / x["ms8"], x["file"]) for x in with8) if r8 else "-"))
    print("| documents under 10x / under 40x | %d | %d |" % (
        sum(1 for v in r1 if v < 10), sum(1 for v in r8 if v < 40)))
    print("| opening, ours (not counted above) | %.1f ms in all | |" % sum(
        x["open_ms"] for x in timed))

    if "--files" in sys.argv:
        print("\n## Documents\n")
        print("| document | ours | psd-tools | ours ms | ours ms, 8 threads | psd-tools ms | "
              "not drawn |")
        print("|---|---|---|---|---|---|---|")
        for x in sorted(rows, key=lambda x: -x["ours"]):
            e = eight.get(x["file"], {})
            print("| %s | %.3f | %s | %.2f | %s | %s | %d |" % (
                x["file"], x["ours"], "%.3f" % x["peer"] if x["peer"] is not None else "fails",
                x["ms"], e.get("render_ms", "-"),
                "%.1f" % x["peer_ms"] if x["peer_ms"] else "-", x["not_drawn"]))


if __name__ == "__main__":
    main()
