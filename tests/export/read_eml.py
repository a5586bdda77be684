#!/usr/bin/python3
"""Prints what Python's email package (policy default) reads from EML files,
as one JSON object per file: the headers we compare, every part's type,
charset, file name, SHA-1 and (for text) its text, the defects found on any
part and on the headers we compose, and embedded messages read the same way."""
import email
import email.policy
import email.utils
import hashlib
import json
import sys

COMPOSED_HEADERS = ("content-type", "content-disposition", "content-transfer-encoding")


def header_defects(part, names):
    found = []
    for name in names:
        for value in part.get_all(name, []):
            found += [type(d).__name__ for d in getattr(value, "defects", ())]
    return found


def read_part(part):
    info = {
        "type": part.get_content_type(),
        "charset": part.get_content_charset(),
        "filename": part.get_filename(),
        "content_id": part.get("content-id"),
        "disposition": part.get_content_disposition(),
        "defects": [type(d).__name__ for d in part.defects] + header_defects(part, COMPOSED_HEADERS),
    }
    if part.get_content_type() == "message/rfc822":
        inner = part.get_payload(0)
        info["message"] = read_message(inner)
        info["sha1"] = hashlib.sha1(inner.as_bytes()).hexdigest()
    elif part.is_multipart():
        info["parts"] = [read_part(p) for p in part.iter_parts()]
    else:
        data = part.get_payload(decode=True) or b""
        info["sha1"] = hashlib.sha1(data).hexdigest()
        info["size"] = len(data)
        if part.get_content_maintype() == "text" and part.get_content_disposition() != "attachment":
            info["text"] = part.get_content()
    return info


def addresses(msg, name):
    """The field's addresses, one per recipient ("" for a name without one)."""
    return [a for _, a in email.utils.getaddresses([str(v) for v in msg.get_all(name, [])])]


def read_message(msg):
    date = msg.get("date")
    parsed = email.utils.parsedate_to_datetime(str(date)) if date else None
    out = {
        "subject": str(msg.get("subject", "")) if msg.get("subject") is not None else None,
        "from": str(msg.get("from", "")) if msg.get("from") is not None else None,
        "from_addresses": [a for _, a in email.utils.getaddresses([str(v) for v in msg.get_all("from", [])])],
        "to": [str(v) for v in msg.get_all("to", [])],
        "to_addresses": addresses(msg, "to"),
        "cc_addresses": addresses(msg, "cc"),
        "bcc_addresses": addresses(msg, "bcc"),
        "cc": [str(v) for v in msg.get_all("cc", [])],
        "bcc": [str(v) for v in msg.get_all("bcc", [])],
        "date": parsed.timestamp() if parsed else None,
        "utc_offset": parsed.utcoffset().total_seconds() if parsed and parsed.utcoffset() is not None else None,
        "defects": [type(d).__name__ for d in msg.defects] + header_defects(msg, ("subject",) + COMPOSED_HEADERS),
        "parts": [],
    }
    if msg.is_multipart():
        for part in msg.iter_parts():
            out["parts"].append(read_part(part))
    else:
        out["parts"].append(read_part(msg))
    return out


def main():
    result = {}
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            raw = f.read()
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        info = read_message(msg)
        head = raw.split(b"\r\n\r\n", 1)[0]
        info["crlf_only"] = b"\n" not in raw.replace(b"\r\n", b"")
        info["head_is_7bit"] = all(b < 0x80 for b in head)
        result[path] = info
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
