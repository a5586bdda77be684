#!/usr/bin/python3
"""Our engine beside other store readers, on the same synthetic stores.

For each store (messages x layout) the script writes the store once into the
work folder, reads it once so that it is in the page cache, then runs each
step as a process of its own under /usr/bin/time -v: wall time (best of
--runs) and peak resident memory.

  ours: open      open and the folder tree (StoreDriver open)
  ours: list      that, then the listing of every folder (StoreDriver list)
  ours: scan      the full scan, raw search included (StoreDriver scan)
  pffinfo         open and the store's summary
  pffexport       -m items: every folder and item, written out
  readpst         -j 0: every folder and message, written out as mbox

Ratios compare what the readers do alike: pffinfo with our open, pffexport
and readpst with our listing of every folder and with our full scan.

  bench/side-by-side.py [--build build] [--work DIR] [--messages 10000,100000,250000]
                        [--layouts unicode,4k] [--folders 24] [--runs 3]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"


def run_measured(argv, cwd):
    """Wall seconds and peak RSS (KiB) of one run; raises when it fails."""
    start = time.perf_counter()
    proc = subprocess.run([TIME, "-v"] + argv, cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (argv[0], proc.returncode, proc.stderr[-2000:]))
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", proc.stderr)
    return wall, int(rss.group(1)) if rss else 0


def best_of(runs, argv, scratch):
    best = None
    for _ in range(runs):
        out = tempfile.mkdtemp(dir=scratch)
        try:
            wall, rss = run_measured([a.replace("{out}", out) for a in argv], out)
        finally:
            shutil.rmtree(out, ignore_errors=True)
        if best is None or wall < best[0]:
            best = (wall, rss)
    return best


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "ost-side-by-side"))
    parser.add_argument("--messages", default="10000,100000,250000")
    parser.add_argument("--layouts", default="unicode,4k")
    parser.add_argument("--folders", type=int, default=24)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    driver = os.path.abspath(os.path.join(args.build, "bench", "StoreDriver"))
    for tool in (driver, TIME, shutil.which("pffinfo"), shutil.which("pffexport"), shutil.which("readpst")):
        if not tool or not os.access(tool, os.X_OK):
            sys.exit("missing: %s (build StoreDriver; scripts/setup.sh installs the readers)" % tool)
    os.makedirs(args.work, exist_ok=True)
    scratch = tempfile.mkdtemp(dir=args.work, prefix="runs-")

    steps = [
        ("ours: open", [driver, "open", "{store}"]),
        ("ours: list", [driver, "list", "{store}"]),
        ("ours: scan", [driver, "scan", "{store}"]),
        ("pffinfo", ["pffinfo", "{store}"]),
        ("pffexport -m items", ["pffexport", "-q", "-m", "items", "-t", "{out}/export", "{store}"]),
        ("readpst -j 0", ["readpst", "-q", "-j", "0", "-o", "{out}", "{store}"]),
    ]
    pairs = [("pffinfo", "ours: open"), ("pffexport -m items", "ours: list"), ("readpst -j 0", "ours: list"),
             ("pffexport -m items", "ours: scan"), ("readpst -j 0", "ours: scan")]

    try:
        for layout in args.layouts.split(","):
            for messages in (int(m) for m in args.messages.split(",")):
                name = "mail-%s-%d-%d.%s" % (layout, args.folders, messages, "ost" if layout == "4k" else "pst")
                store = os.path.join(args.work, name)
                if not os.path.exists(store):
                    subprocess.run([driver, "write", store + ".part", layout, str(args.folders), str(messages)],
                                   check=True)
                    os.replace(store + ".part", store)
                warm(store)
                size_mb = os.path.getsize(store) / (1 << 20)
                print("\n%s: %d messages in %d folders, %s layout, %.1f MiB"
                      % (name, messages, args.folders, layout, size_mb))
                figures = {}
                for label, argv in steps:
                    figures[label] = best_of(args.runs, [a.replace("{store}", store) for a in argv], scratch)
                    wall, rss = figures[label]
                    print("  %-20s %9.3f s %9.1f MiB" % (label, wall, rss / 1024))
                for peer, ours in pairs:
                    (pw, pm), (ow, om) = figures[peer], figures[ours]
                    print("  %-20s / %-11s time x%6.1f  memory x%5.2f" % (peer, ours, pw / ow, pm / om))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
