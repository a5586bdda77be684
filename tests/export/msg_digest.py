#!/usr/bin/python3
"""For each MSG file named, one line: a digest of everything olefile reads in
it (its storages, and each stream's bytes), with the MIME boundaries (random
in every run) numbered by their order of appearance. Two files with the same
line hold the same items but for their boundaries. A file olefile refuses
ends the script with an error."""
import hashlib
import re
import sys

import olefile

BOUNDARY = re.compile(r'boundary="?([^";\r\n]+)"?')


def text_of(name, data):
    # Unicode string properties are UTF-16LE; any other stream is read
    # byte for byte.
    if name.endswith('001F'):
        return data.decode('utf-16-le', 'surrogatepass')
    return data.decode('latin-1')


def digest_of(path):
    with olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT) as ole:
        entries = []
        for entry in sorted(ole.listdir(streams=True, storages=True)):
            name = '/'.join(entry)
            is_stream = ole.get_type(entry) == olefile.STGTY_STREAM
            entries.append((name, text_of(name, ole.openstream(entry).read()) if is_stream else None))
    seen = []
    for _, text in entries:
        for boundary in BOUNDARY.findall(text or ''):
            if boundary not in seen:
                seen.append(boundary)
    digest = hashlib.sha256()
    for name, text in entries:
        if text is not None:
            for number, boundary in enumerate(seen):
                text = text.replace(boundary, 'BOUNDARY-%d' % number)
        digest.update(name.encode() + b'\0')
        digest.update(b'-' if text is None else text.encode('utf-8', 'surrogatepass'))
        digest.update(b'\0')
    return digest.hexdigest()


for path in sys.argv[1:]:
    print(digest_of(path))
