#!/usr/bin/python3
"""Reads the log of a bench/run sitting and writes its results page.

  results.py LOG PAGE.md [--check]

LOG holds, for each area, the line "== <area>", the line "LOAD <load>" (the
one-minute load average as the area starts), everything the area printed
(its BENCH and SKIP lines among it), "LOAD <load>" again as it ends and the
line "== <area> exit <status>".
PAGE.md gets a table of every BENCH line (ours, peer, ratio, target, met or
not) and, when gnuplot is there, the bar chart PAGE.png of the ratios
against their targets. With --check the exit status is 1 unless every area
exited 0 and printed at least one BENCH line, every BENCH line is well
formed and every ratio is above zero; otherwise only a failed area or a
malformed line fails.
"""
import datetime
import os
import re
import shutil
import subprocess
import sys

BENCH = re.compile(r"^BENCH (\S+) ours=(\S+) peer=(\S+) ratio=(\S+) target=(\S+)\s*$")
NUMBER = re.compile(r"^[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$")


def parse(log_path):
    """Returns (areas, problems): areas is a list of dicts with name, status,
    rows (name, ours, peer, ratio, target), skips (lines) and loads (the
    load averages logged for the area)."""
    areas, problems, current = [], [], None
    with open(log_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            end = re.match(r"^== (\S+) exit (\d+)$", line)
            if end and current is not None:
                current["status"] = int(end.group(2))
                current = None
                continue
            start = re.match(r"^== (\S+)$", line)
            if start:
                current = {"name": start.group(1), "status": None, "rows": [], "skips": [],
                           "loads": []}
                areas.append(current)
                continue
            if current is None:
                continue
            if line.startswith("BENCH"):
                m = BENCH.match(line)
                values = m.groups()[1:4] if m else ()
                target = m.group(5) if m else ""
                if not m or not all(NUMBER.match(v) for v in values) or \
                        not (target == "report" or NUMBER.match(target)):
                    problems.append("%s: malformed line: %s" % (current["name"], line))
                    continue
                current["rows"].append((m.group(1),) + tuple(float(v) for v in values) + (target,))
            elif line.startswith("SKIP "):
                current["skips"].append(line[5:])
            elif re.match(r"^LOAD [0-9.]+$", line):
                current["loads"].append(line[5:])
    return areas, problems


def met(row):
    target = row[4]
    if target == "report":
        return None
    return row[3] >= float(target)


def check(areas, problems, strict):
    for area in areas:
        if area["status"] != 0:
            problems.append("%s: exited with status %s" % (area["name"], area["status"]))
        elif strict and not area["rows"]:
            problems.append("%s: printed no BENCH line" % area["name"])
        if strict:
            for row in area["rows"]:
                if row[3] <= 0:
                    problems.append("%s: %s has no ratio" % (area["name"], row[0]))
    return problems


def number(v):
    return ("%.2f" % v) if v < 100 else ("%.0f" % v)


def write_chart(areas, png):
    """Horizontal bars of the ratios on a log scale, a mark at each target."""
    gnuplot = shutil.which("gnuplot")
    rows = [row for area in areas for row in area["rows"]]
    if not gnuplot or not rows:
        return False
    data = png + ".dat"
    with open(data, "w") as f:
        for i, row in enumerate(reversed(rows)):
            state = met(row)
            colour = "0x9e9e9e" if state is None else ("0x2e7d32" if state else "0xc62828")
            target = "NaN" if row[4] == "report" else row[4]
            f.write('%d "%s" %g %s %s\n' % (i, row[0], max(row[3], 0.01), target, colour))
    top = max(max(r[3] for r in rows), max([float(r[4]) for r in rows if r[4] != "report"] or [1]))
    # The bars start at the left edge: 0.1, or lower when a ratio is below it.
    low = min(0.1, min(max(r[3], 0.01) for r in rows) / 2)
    script = """
set terminal pngcairo noenhanced size 1200,%d font ",10"
set output "%s"
set title "Ratio ours/peer (bars; green: target met, red: not met, grey: reported) against the target (black mark)"
set logscale x
set xrange [%g:%g]
set yrange [-0.7:%g]
set xtics (0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000)
set grid xtics
set key off
set ytics nomirror font ",9"
plot "%s" using (sqrt(%g * $3)):1:(%g):3:($1 - 0.35):($1 + 0.35):5:ytic(2) \\
       with boxxyerror fillstyle solid 0.8 noborder lc rgb variable, \\
     "" using 4:($1 - 0.45):(0):(0.9) with vectors nohead lw 3 lc rgb "black"
""" % (140 + 22 * len(rows), png, low, top * 1.6, len(rows) - 0.3, data, low, low)
    done = subprocess.run([gnuplot], input=script, text=True, capture_output=True)
    os.remove(data)
    if done.returncode != 0:
        sys.stderr.write(done.stderr)
    return done.returncode == 0


def write_page(areas, page):
    png = os.path.splitext(page)[0] + ".png"
    lines = ["# Benchmark results", "",
             "Written by `bench/run` on %s (%d processors, load average %s at the end)." %
             (datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), os.cpu_count() or 0,
              " ".join("%.1f" % x for x in os.getloadavg())),
             "Ratio = ours / peer, higher is better; each figure is the best of the area's rounds "
             "unless the area's run script says otherwise. Load: the one-minute load average as "
             "the area started and ended.",
             ""]
    if write_chart(areas, png):
        lines += ["![ratios against targets](%s)" % os.path.basename(png), ""]
    lines += ["| Area | Load | Benchmark | Ours | Peer | Ratio | Target | Met |",
              "|---|---:|---|---:|---:|---:|---:|:---:|"]
    for area in areas:
        load = "–".join(area["loads"])
        for row in area["rows"]:
            state = met(row)
            lines.append("| %s | %s | %s | %s | %s | %.2f | %s | %s |" % (
                area["name"], load, row[0], number(row[1]), number(row[2]), row[3], row[4],
                "—" if state is None else ("yes" if state else "**no**")))
    skips = [(a["name"], s) for a in areas for s in a["skips"]]
    failed = [a["name"] for a in areas if a["status"] != 0]
    if skips or failed:
        lines.append("")
    for name, skip in skips:
        lines.append("- %s: skipped %s" % (name, skip))
    for name in failed:
        lines.append("- %s: **failed** (see the output of bench/run)" % name)
    with open(page, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    args = [a for a in sys.argv[1:] if a != "--check"]
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    areas, problems = parse(args[0])
    write_page(areas, args[1])
    problems = check(areas, problems, "--check" in sys.argv[1:])
    for p in problems:
        print("bench: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
