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

With --check, each store's folders and message counts are first compared
between our listing, pffexport's export tree and readpst's (-r -S) output.

A step that runs longer than --timeout seconds is stopped and shown as
"> timeout"; its ratios are then lower bounds. (pffinfo and pffexport take
time that grows with the square of the store's nodes.)

  bench/side-by-side.py [--build build] [--work DIR] [--messages 10000,100000,250000]
                        [--layouts unicode,4k] [--folders 24] [--runs 3] [--timeout 900] [--check]
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"


class StepTimeout(Exception):
    pass


def run_measured(argv, cwd, timeout):
    """Wall seconds and peak RSS (KiB) of one run; raises when it fails."""
    start = time.perf_counter()
    # A session of its own, so that a stopped step stops the reader too, not
    # only the time command around it.
    proc = subprocess.Popen([TIME, "-v"] + argv, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        _, stderr = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise StepTimeout()
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (argv[0], proc.returncode, stderr[-2000:]))
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", stderr)
    return wall, int(rss.group(1)) if rss else 0


def best_of(runs, argv, scratch, timeout):
    """(seconds, KiB, finished) of the fastest run."""
    best = None
    for _ in range(runs):
        out = tempfile.mkdtemp(dir=scratch)
        try:
            wall, rss = run_measured([a.replace("{out}", out) for a in argv], out, timeout)
        except StepTimeout:
            return (float(timeout), 0, False)
        finally:
            shutil.rmtree(out, ignore_errors=True)
        if best is None or wall < best[0]:
            best = (wall, rss, True)
    return best


TOP = "/Top of Personal Folders"
ITEM_DIR = re.compile(r"^[A-Za-z]+\d{5}$")


def check_folders(driver, store, scratch, timeout):
    """Folder paths and message counts of ours against pffexport's and
    readpst's output; returns the differences as text, empty when none."""
    ours = {}
    listing = subprocess.run([driver, "folders", store], check=True, stdout=subprocess.PIPE, text=True).stdout
    for line in listing.splitlines():
        path, count = line.rsplit("\t", 1)
        ours[path] = int(count)
    out = tempfile.mkdtemp(dir=scratch)
    try:
        subprocess.run(["pffexport", "-q", "-m", "items", "-t", out + "/pff", store], check=True,
                       stdout=subprocess.DEVNULL, timeout=timeout)
        pff = {}
        root = out + "/pff.export"
        for dirpath, dirnames, _ in os.walk(root):
            rel = os.path.relpath(dirpath, root)
            if any(ITEM_DIR.match(part) for part in rel.split(os.sep)) or rel == ".":
                continue
            pff["/" + rel] = sum(1 for d in dirnames if ITEM_DIR.match(d))
        os.makedirs(out + "/readpst")
        subprocess.run(["readpst", "-q", "-r", "-S", "-j", "0", "-o", out + "/readpst", store], check=True,
                       stdout=subprocess.DEVNULL, timeout=timeout)
        rp = {}
        tops = os.listdir(out + "/readpst")
        for dirpath, _, filenames in os.walk(os.path.join(out + "/readpst", tops[0]) if tops else out):
            n = sum(1 for f in filenames if f.isdigit())
            if n:
                rp["/" + os.path.relpath(dirpath, os.path.join(out + "/readpst", tops[0]))] = n
    except subprocess.TimeoutExpired as stopped:
        print("  not compared: %s did not finish within %d s" % (stopped.cmd[0], timeout))
        return ""
    finally:
        shutil.rmtree(out, ignore_errors=True)
    ours_below = {p[len(TOP):]: n for p, n in ours.items() if n and p.startswith(TOP + "/")}
    problems = []
    if pff != ours:
        problems.append("pffexport %s vs ours %s" % (sorted(pff.items()), sorted(ours.items())))
    if rp != ours_below:
        problems.append("readpst %s vs ours %s" % (sorted(rp.items()), sorted(ours_below.items())))
    if not problems:
        print("  same folders and counts: ours, pffexport, readpst (%d folders, %d messages)"
              % (len(ours), sum(ours.values())))
    return "\n".join(problems)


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
    parser.add_argument("--timeout", type=int, default=900)
    parser.add_argument("--check", action="store_true")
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
                      % (name, messages, args.folders, layout, size_mb), flush=True)
                if args.check:
                    problems = check_folders(driver, store, scratch, args.timeout)
                    if problems:
                        sys.exit("%s: the readers disagree:\n%s" % (name, problems))
                figures = {}
                for label, argv in steps:
                    figures[label] = best_of(args.runs, [a.replace("{store}", store) for a in argv], scratch,
                                             args.timeout)
                    wall, rss, finished = figures[label]
                    if finished:
                        print("  %-20s %9.3f s %9.1f MiB" % (label, wall, rss / 1024), flush=True)
                    else:
                        print("  %-20s > %7d s (stopped)" % (label, wall), flush=True)
                for peer, ours in pairs:
                    (pw, pm, pdone), (ow, om, odone) = figures[peer], figures[ours]
                    if not odone:
                        continue
                    if pdone:
                        print("  %-20s / %-11s time x%6.1f  memory x%5.2f" % (peer, ours, pw / ow, pm / om))
                    else:
                        print("  %-20s / %-11s time > x%.1f" % (peer, ours, pw / ow))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
