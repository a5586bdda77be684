#!/usr/bin/python3
"""compare_compose.py COMPOSE_STORE FIXTURES_DIR

Composes every message of every sample store (and of the folders named in
OST_EXTRA_SAMPLES) with compose_store, reads each message with Python's email
package (policy default) and compares it with what pffexport exports from the
same store: subject, From (the transport headers' one, else the sender),
delivery time to the second, and every attachment's name and SHA-1, embedded
messages included. Per folder, readpst -D -e -8 -j 0 (Deleted Items too,
which it leaves out otherwise) must not find more messages than we compose;
an associated item readpst writes as an empty message is none. Where pffexport reports an error for an item, readpst's
reading of it is taken where it agrees with ours; such items are listed.
Exits non-zero with the differences listed."""
import datetime
import email
import email.policy
import email.utils
import hashlib
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import read_eml  # noqa: E402

STORE_SUFFIXES = (".pst", ".ost")
PEER_TIMEOUT = 300


def find_stores(folders):
    stores = []
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                if name.lower().endswith(STORE_SUFFIXES):
                    stores.append(os.path.join(root, name))
    return sorted(stores)


def unreadable(store):
    expected = store + ".expected.tsv"
    if not os.path.exists(expected):
        return False
    with open(expected, encoding="utf-8", errors="replace") as f:
        return "<no export dir>" in f.read()


def norm_subject(text):
    return re.sub(r"\s+", " ", (text or "")).strip()


def comparable_name(text):
    # The peers write some characters of names differently ('@', '&', '~', '!' as '_').
    return re.sub(r"[^0-9A-Za-z]", "_", text or "")


def comparable_address(text):
    # One address, however its local part is quoted.
    return (text or "").replace('"', "").lower()


def folder_key(path):
    # The readers lay out the folders above the mail folders each its own way
    # (readpst names the top one after the store): folders are matched by
    # name, and readpst's top folder only counts in the total.
    parts = path.split("/")
    return comparable_name(parts[-1]) if len(parts) > 1 else "<top>"


# ---- what pffexport exports -------------------------------------------------

def read_fields(path):
    fields = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if ":" in line:
                    key, value = line.split(":", 1)
                    fields.setdefault(key.strip(), value.strip())
    return fields


def peer_time(text):
    match = re.match(r"(\w+ \d+, \d+ \d+:\d+:\d+)", text or "")
    if not match:
        return None
    moment = datetime.datetime.strptime(match.group(1), "%b %d, %Y %H:%M:%S")
    return int(moment.replace(tzinfo=datetime.timezone.utc).timestamp())


def peer_message(folder):
    headers = read_fields(os.path.join(folder, "OutlookHeaders.txt"))
    internet = {}
    path = os.path.join(folder, "InternetHeaders.txt")
    if os.path.exists(path):
        with open(path, "rb") as f:
            parsed = email.message_from_bytes(f.read(), policy=email.policy.compat32)
        internet = {"from": parsed.get("From")}
    attachments = []
    att_dir = os.path.join(folder, "Attachments")
    if os.path.isdir(att_dir):
        for name in sorted(os.listdir(att_dir)):
            full = os.path.join(att_dir, name)
            if os.path.isdir(full):
                for inner in sorted(os.listdir(full)):
                    if inner.startswith("Message"):
                        attachments.append({"message": peer_message(os.path.join(full, inner))})
            else:
                with open(full, "rb") as f:
                    data = f.read()
                attachments.append({"name": re.sub(r"^\d+_", "", name), "sha1": hashlib.sha1(data).hexdigest()})
    return {
        "subject": headers.get("Subject", ""),
        "time": peer_time(headers.get("Delivery time")),
        "sender_name": headers.get("Sender name", ""),
        "sender_address": headers.get("Sender email address", ""),
        "header_from": internet.get("from"),
        "attachments": attachments,
    }


def item_errors(output, log):
    """The errors pffexport printed, by the folder of the item of its normal
    tree it was exporting (an error inside an attachment's message is the
    outer item's). Its output starts each item with "Exporting <kind> item n
    out of m."; its log names the same items in the same order, each with a
    "Processing <kind>:" line and then the folder it creates. Folders are
    left out of the count on both sides: the output does not start every
    folder (without -d it leaves a sub-folder out), and what follows a
    folder's line is no item's."""
    item_dirs = []
    processing = False
    for line in log.splitlines():
        if line.startswith("Processing "):
            processing = not line.startswith("Processing folder:")
            if processing:
                item_dirs.append(None)
        elif processing and line.startswith("Created directory: ") and line.endswith("."):
            item_dirs[-1] = re.sub(r"/Attachments/.*$", "", line[len("Created directory: "):-1])
            processing = False
    errors = {}
    item, exported = -1, False
    for line in output.splitlines():
        start = re.fullmatch(r"Exporting (.+) item \d+ out of \d+\.", line)
        if start:
            exported = start.group(1) != "folder"
            item += 1 if exported else 0
        elif line.startswith("Unable to retrieve type of item"):
            # An item it cannot tell the kind of it leaves out, errors and all.
            exported = False
        elif "unable" in line.lower() and exported and 0 <= item < len(item_dirs) and item_dirs[item]:
            errors.setdefault(item_dirs[item], []).append(line)
    return errors


def peer_messages(store, workdir):
    target = os.path.join(workdir, "pff")
    log = target + ".log"
    run = subprocess.run(["pffexport", "-m", "all", "-f", "all", "-l", log, "-t", target, store],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=PEER_TIMEOUT)
    log_text = ""
    if os.path.exists(log):
        with open(log, encoding="utf-8", errors="replace") as f:
            log_text = f.read()
    errors = item_errors(run.stdout.decode("utf-8", "replace"), log_text)
    messages = []
    root = target + ".export"
    for folder, dirs, _ in os.walk(root):
        if os.path.basename(folder).startswith("Attachment"):
            dirs[:] = []
            continue
        for name in sorted(dirs):
            if re.match(r"Message\d+$", name):
                message = peer_message(os.path.join(folder, name))
                message["errors"] = errors.get(os.path.join(folder, name), [])
                messages.append(message)
    return messages


def associated_item(info):
    """readpst writes an associated (hidden) item of a folder as a message
    from "<MAILER-DAEMON>" with no subject, no text and no attachment: not a
    message of the folder."""
    if (info["from"] or "").strip("<> ") != "MAILER-DAEMON" or info["subject"] or not info["parts"]:
        return False
    parts = []
    stack = list(info["parts"])
    while stack:
        part = stack.pop()
        stack += part.get("parts", [])
        if "parts" not in part:
            parts.append(part)
    return all(not p.get("filename") and not (p.get("text") or "").strip() for p in parts)


def readpst_messages(store, workdir):
    """readpst's messages of the store, as (folder key, relative path, what
    Python's email reads of it), associated items left out."""
    target = os.path.join(workdir, "readpst")
    os.makedirs(target)
    subprocess.run(["readpst", "-D", "-e", "-8", "-j", "0", "-q", "-o", target, store],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=PEER_TIMEOUT)
    messages, associated = [], []
    for folder, _, files in os.walk(target):
        for name in sorted(files):
            if not name.endswith(".eml"):
                continue
            rel = os.path.relpath(os.path.join(folder, name), target)
            with open(os.path.join(folder, name), "rb") as f:
                raw = f.read()
            try:
                info = read_eml.read_message(email.message_from_bytes(raw, policy=email.policy.default))
            except (LookupError, ValueError):
                # A part in a charset Python does not know: still a message.
                info = {"from": None, "subject": None, "parts": []}
            if associated_item(info):
                associated.append(rel)
            else:
                messages.append((folder_key(os.path.relpath(folder, target)), rel, info))
    return messages, associated


def readpst_attachments(info):
    """The attachments readpst writes, as the comparison takes pffexport's."""
    out = []
    for part in info["parts"][1:]:
        if part.get("message"):
            out.append({"message": {"subject": part["message"]["subject"] or "",
                                    "attachments": readpst_attachments(part["message"])}})
        elif part.get("filename"):
            out.append({"name": part["filename"], "sha1": part["sha1"]})
    return out


# ---- comparison ------------------------------------------------------------

def ours_attachments(info):
    out = []
    for part in info["parts"][1:]:
        if part.get("message"):
            out.append({"message": part["message"], "name": part["filename"]})
        else:
            out.append({"name": part["filename"], "sha1": part["sha1"]})
    return out


def compare_attachments(label, ours, peer, problems):
    ours_files = sorted((comparable_name(a["name"]), a["sha1"]) for a in ours if "sha1" in a)
    peer_files = sorted((comparable_name(a["name"]), a["sha1"]) for a in peer if "sha1" in a)
    if ours_files != peer_files:
        problems.append(f"{label}: attachments {ours_files} != pffexport {peer_files}")
    ours_msgs = [a["message"] for a in ours if "message" in a]
    peer_msgs = [a["message"] for a in peer if "message" in a]
    if len(ours_msgs) != len(peer_msgs):
        problems.append(f"{label}: {len(ours_msgs)} embedded messages, pffexport {len(peer_msgs)}")
        return
    for inner, theirs in zip(ours_msgs, peer_msgs):
        if norm_subject(inner["subject"]) != norm_subject(theirs["subject"]):
            problems.append(f"{label}: embedded subject {inner['subject']!r} != {theirs['subject']!r}")
        compare_attachments(label + " > " + norm_subject(theirs["subject"]), ours_attachments(inner),
                            theirs["attachments"], problems)


def compare_from(label, ours, peer, problems):
    if peer["header_from"]:
        expected = [comparable_address(a) for _, a in email.utils.getaddresses([peer["header_from"]])]
    elif "@" in peer["sender_address"]:
        expected = [peer["sender_address"].lower()]
    else:
        expected = None
    got = [comparable_address(a) for a in ours["from_addresses"]]
    if expected is not None and got != expected:
        problems.append(f"{label}: From {ours['from']!r} != {expected}")
    if expected is None and peer["sender_name"] and peer["sender_name"] not in (ours["from"] or ""):
        problems.append(f"{label}: From {ours['from']!r} lacks sender {peer['sender_name']!r}")


# Python reports a long RFC 2231 name whose continuation segments split one
# UTF-8 character as undecodable, though it joins and decodes it rightly (the
# standard decodes the joined octets); GMime splits names so. Such a part
# counts when its name reads back as text.
def tolerated(defect, part):
    name = part.get("filename") or ""
    return defect == "UndecodableBytesDefect" and name and not any(0xDC80 <= ord(c) <= 0xDCFF for c in name)


def check_defects(label, info, problems):
    for defect in info["defects"]:
        problems.append(f"{label}: defect {defect}")
    for part in info["parts"]:
        for defect in part["defects"]:
            if not tolerated(defect, part):
                problems.append(f"{label}: part {part['type']} defect {defect}")
        if part.get("message"):
            check_defects(label + " (embedded)", part["message"], problems)


def attachment_differences(label, ours, peer):
    found = []
    compare_attachments(label, ours, peer, found)
    return found


def compare_store(driver, store, problems, notes):
    name = os.path.basename(store)
    with tempfile.TemporaryDirectory() as workdir:
        out = os.path.join(workdir, "ours")
        run = subprocess.run([driver, store, out], capture_output=True, text=True, timeout=PEER_TIMEOUT)
        if unreadable(store):
            return
        if run.returncode != 0:
            problems.append(f"{name}: compose_store failed: {run.stderr.strip()}")
            return
        if not run.stdout.strip().endswith("work folder files: 0"):
            problems.append(f"{name}: work folder not empty: {run.stdout.strip()}")
        ours = {}
        counts = {}
        with open(os.path.join(out, "manifest.tsv"), encoding="utf-8") as f:
            for line in f:
                folder, number, _, status = line.rstrip("\n").split("\t")
                if status != "ok":
                    problems.append(f"{name}: {folder}/{number}: {status}")
                    continue
                path = os.path.join(out, folder, number + ".eml")
                ours[path] = folder
                key = folder_key(folder)
                counts[key] = counts.get(key, 0) + 1
        readpst, associated = readpst_messages(store, workdir)
        infos = {}
        for path in ours:
            with open(path, "rb") as f:
                raw = f.read()
            info = read_eml.read_message(email.message_from_bytes(raw, policy=email.policy.default))
            infos[path] = info
            label = f"{name}: {ours[path]}/{os.path.basename(path)}"
            check_defects(label, info, problems)
            if b"\n" in raw.replace(b"\r\n", b""):
                problems.append(f"{label}: a line does not end in CR LF")
        by_key = {}
        for path, info in infos.items():
            seconds = int(info["date"]) if info["date"] is not None else None
            by_key.setdefault((norm_subject(info["subject"]), seconds), []).append(path)
        for peer in peer_messages(store, workdir):
            key = (norm_subject(peer["subject"]), peer["time"])
            label = f"{name}: {peer['subject']!r}"
            if not by_key.get(key):
                problems.append(f"{label} at {peer['time']}: no composed message with that subject and date")
                continue
            path = by_key[key].pop(0)
            compare_from(label, infos[path], peer, problems)
            attachments = peer["attachments"]
            if peer["errors"]:
                # pffexport's word alone is not taken for an item it reported
                # an error for: readpst's reading of the same item, where it
                # has one, stands in for it.
                second = [readpst_attachments(info) for _, _, info in readpst
                          if norm_subject(info["subject"]) == norm_subject(peer["subject"])]
                agreeing = [a for a in second if not attachment_differences(label, ours_attachments(infos[path]), a)]
                if agreeing:
                    attachments = agreeing[0]
                notes.append(f"{label}: pffexport: {peer['errors'][0]}; "
                             + ("readpst agrees with the composed message" if agreeing else "readpst does not agree"))
            compare_attachments(label, ours_attachments(infos[path]), attachments, problems)
        peer_counts = {}
        for folder, _, _ in readpst:
            peer_counts[folder] = peer_counts.get(folder, 0) + 1
        for rel in associated:
            notes.append(f"{name}: readpst's {rel} is an associated item, not a message")
        for folder, count in peer_counts.items():
            if folder != "<top>" and counts.get(folder, 0) < count:
                problems.append(f"{name}: folder {folder}: {counts.get(folder, 0)} composed, readpst {count}")
        if sum(counts.values()) < sum(peer_counts.values()):
            problems.append(f"{name}: {sum(counts.values())} composed, readpst {sum(peer_counts.values())}")


def main():
    driver, fixtures = sys.argv[1], sys.argv[2]
    folders = [fixtures] + [f for f in os.environ.get("OST_EXTRA_SAMPLES", "").split(os.pathsep) if f]
    problems, notes = [], []
    for store in find_stores(folders):
        compare_store(driver, store, problems, notes)
    for note in notes:
        print("note: " + note)
    for problem in problems:
        print(problem)
    print(f"{len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
