#!/usr/bin/python3
"""Reads every message in the given paths with Python's email package and
decodes every text part strictly with the charset it declares (us-ascii when
it declares none). A path is an EML or MHT file, an MBOX file (it begins with
"From "), or a folder: below it, every level down, the files named *.eml,
*.mht or *.mbox and every file of a Maildir's new/ and cur/ are read.

Prints one JSON object: "messages" (how many were read), "parts" (how many
text parts were decoded) and "failures", one entry per part that did not
decode ("where": the file, the message's index in it and the part's path of
indexes; "charset"; "error"). Exit status 0 when there is no failure."""
import codecs
import email
import email.policy
import json
import mailbox
import os
import sys


def messages_of(path):
    with open(path, "rb") as f:
        head = f.read(5)
    if head == b"From ":
        box = mailbox.mbox(path, create=False)
        for index, key in enumerate(box.iterkeys()):
            yield index, email.message_from_bytes(box.get_bytes(key), policy=email.policy.compat32)
        return
    with open(path, "rb") as f:
        yield 0, email.message_from_binary_file(f, policy=email.policy.compat32)


def check_part(part, where, result):
    if part.is_multipart():
        for index, inner in enumerate(part.get_payload()):
            check_part(inner, where + [index], result)
        return
    if part.get_content_type() == "message/rfc822" or part.get_content_maintype() != "text":
        return
    data = part.get_payload(decode=True) or b""
    charset = part.get_content_charset() or "us-ascii"
    result["parts"] += 1
    try:
        codecs.lookup(charset)
        data.decode(charset, errors="strict")
    except (LookupError, UnicodeDecodeError) as error:
        result["failures"].append({"where": where, "charset": charset, "error": str(error)[:200]})


def check_message(message, where, result):
    result["messages"] += 1
    # An attached message's parts are walked as parts of this one.
    check_part(message, where, result)


MESSAGE_SUFFIXES = (".eml", ".mht", ".mbox")


def files_under(path):
    if not os.path.isdir(path):
        yield path
        return
    for folder, _, names in sorted(os.walk(path)):
        in_maildir = os.path.basename(folder) in ("new", "cur")
        for name in sorted(names):
            if in_maildir or name.lower().endswith(MESSAGE_SUFFIXES):
                yield os.path.join(folder, name)


def main():
    result = {"messages": 0, "parts": 0, "failures": []}
    for path in sys.argv[1:]:
        for name in files_under(path):
            for index, message in messages_of(name):
                check_message(message, [name, index], result)
    json.dump(result, sys.stdout)
    return 1 if result["failures"] else 0


if __name__ == "__main__":
    sys.exit(main())
