#!/usr/bin/python3
"""Reads BigItemBench's outputs back with other readers and compares the
attachment's SHA-256 with the one the benchmark wrote: Python's email for EML
and MBOX, olefile for MSG, pffexport for PST.

    big-item-check.py [FOLDER]   (the benchmark's working folder; . unless given)

Exit status 0 when every output that is there holds the attachment whole."""
import email
import email.policy
import glob
import hashlib
import mailbox
import os
import subprocess
import sys
import tempfile

import olefile

NAME = "big.bin"


def sha_of_message(message):
    for part in message.walk():
        if part.get_filename() == NAME:
            return hashlib.sha256(part.get_payload(decode=True)).hexdigest()
    return None


def check_eml(folder):
    files = glob.glob(os.path.join(folder, "**", "*.eml"), recursive=True)
    if len(files) != 1:
        return None, "%d EML files" % len(files)
    with open(files[0], "rb") as f:
        return sha_of_message(email.message_from_binary_file(f, policy=email.policy.compat32)), files[0]


def check_mbox(folder):
    files = glob.glob(os.path.join(folder, "*.mbox"))
    if len(files) != 1:
        return None, "%d MBOX files" % len(files)
    messages = list(mailbox.mbox(files[0], create=False))
    if len(messages) != 1:
        return None, "%d messages in %s" % (len(messages), files[0])
    return sha_of_message(messages[0]), files[0]


def check_msg(folder):
    files = glob.glob(os.path.join(folder, "**", "*.msg"), recursive=True)
    if len(files) != 1:
        return None, "%d MSG files" % len(files)
    ole = olefile.OleFileIO(files[0])
    for entry in ole.listdir():
        if len(entry) == 2 and entry[0].startswith("__attach_version1.0_") and entry[1] == "__substg1.0_37010102":
            return hashlib.sha256(ole.openstream(entry).read()).hexdigest(), files[0]
    return None, "no attachment data in " + files[0]


def check_pst(folder):
    files = glob.glob(os.path.join(folder, "*.pst")) + glob.glob(os.path.join(folder, "*.PST"))
    if len(files) != 1:
        return None, "%d PST files" % len(files)
    with tempfile.TemporaryDirectory() as out:
        target = os.path.join(out, "export")
        subprocess.run(["pffexport", "-q", "-t", target, files[0]], check=True, stdout=subprocess.DEVNULL)
        # pffexport numbers the files it exports: 1_big.bin.
        found = [p for p in glob.glob(os.path.join(out, "**", "Attachments", "*_" + NAME), recursive=True)
                 if os.path.isfile(p)]
        if len(found) != 1:
            return None, "pffexport exported %d copies of %s" % (len(found), NAME)
        h = hashlib.sha256()
        with open(found[0], "rb") as f:
            for chunk in iter(lambda: f.read(1 << 20), b""):
                h.update(chunk)
        return h.hexdigest(), files[0]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    with open(os.path.join(root, "BigItemBench.pst.sha256")) as f:
        want = f.read().strip()
    failed = False
    for kind, check in (("eml", check_eml), ("mbox", check_mbox), ("msg", check_msg), ("pst", check_pst)):
        folder = os.path.join(root, "BigItemBench.out", kind)
        if not os.path.isdir(folder):
            print("%-4s  not saved" % kind)
            continue
        got, where = check(folder)
        ok = got == want
        failed |= not ok
        print("%-4s  %s  %s" % (kind, "SHA-256 equal" if ok else "DIFFERS (%s)" % got, where))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
