#!/usr/bin/python3
"""Joins render_check's and psd_tools_render.py's lines: the error of each
document (mean absolute error over the compared channels: red, green, blue,
and alpha where the stored image has it), by document and by feature, and the
speed against psd-tools' composite().

Usage: report.py render_check.tsv psd_tools.tsv [--files]
"""
import csv
import statistics
import sys


def error(row):
    channels = [float(row[k]) for k in ("mae_r", "mae_g", "mae_b")]
    if row.get("alpha", "1") == "1" and row.get("mae_a"):
        channels.append(float(row["mae_a"]))
    return sum(channels) / len(channels)


def main():
    ours = {r["file"]: r for r in csv.DictReader(open(sys.argv[1]), delimiter="\t")}
    peer = {r["file"]: r for r in csv.DictReader(open(sys.argv[2]), delimiter="\t")}
    compared = [r for r in ours.values() if r["status"] == "compared"]
    rows = []
    for r in sorted(compared, key=lambda r: r["file"]):
        p = peer.get(r["file"])
        p_ok = p is not None and p["status"] == "compared"
        if p_ok:
            p["alpha"] = r["alpha"]
        rows.append({
            "file": r["file"], "ours": error(r), "peer": error(p) if p_ok else None,
            "ms": float(r["read_ms"]) + float(r["render_ms"]), "render_ms": float(r["render_ms"]),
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

    timed = [x for x in both if x["peer_ms"] and x["ms"] > 0]
    ratios = [x["peer_ms"] / x["ms"] for x in timed]
    print("\n## Speed (one thread): psd-tools' composite() time / ours (decode and render)\n")
    print("| | value |\n|---|---|")
    print("| total, psd-tools | %.0f ms |" % sum(x["peer_ms"] for x in timed))
    print("| total, ours | %.0f ms (render alone %.0f ms) |" % (
        sum(x["ms"] for x in timed), sum(x["render_ms"] for x in timed)))
    print("| ratio of totals | %.0fx |" % (sum(x["peer_ms"] for x in timed) /
                                          sum(x["ms"] for x in timed)))
    print("| smallest ratio of one document | %.1fx (%s) |" % (
        min(ratios), timed[ratios.index(min(ratios))]["file"]))
    print("| median ratio | %.0fx |" % statistics.median(ratios))

    if "--files" in sys.argv:
        print("\n## Documents\n")
        print("| document | ours | psd-tools | ours ms | psd-tools ms | not drawn |")
        print("|---|---|---|---|---|---|")
        for x in sorted(rows, key=lambda x: -x["ours"]):
            print("| %s | %.3f | %s | %.2f | %s | %d |" % (
                x["file"], x["ours"], "%.3f" % x["peer"] if x["peer"] is not None else "fails",
                x["ms"], "%.1f" % x["peer_ms"] if x["peer_ms"] else "-", x["not_drawn"]))


if __name__ == "__main__":
    main()
