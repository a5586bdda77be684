#pragma once
// Small helpers over GMime, which composes and reads the messages we save:
// objects written with CR LF line ends, header texts decoded word by word,
// and the transfer encoding and Date value GMime would give, worked out
// without its own objects.
#include "properties/MimeParsing.h"

#include <QString>
#include <optional>

// The object as MIME text with CR LF line ends.
QByteArray FormatMimeObject(GMimeObject* object);

// Writes the object with CR LF line ends to a new file (created
// exclusively, never through a link), or with overExisting over the regular
// file that may be there (see CBinaryFile::CreateOrWriteOver). False, with
// reason, when the file could not be made or written; nothing is left
// behind then. Fills the thread's CWrittenCopy for path, if there is one.
bool WriteMimeFile(GMimeObject* object, const QString& path, QString& reason, bool overExisting = false);

// An unstructured header's raw value (a subject) as text. Each encoded word
// is decoded on its own, as RFC 2047 has it: GMime joins adjacent words of
// one charset before decoding, and loses the second when the first ends in
// base64 padding, as its own encoder writes long subjects.
QString DecodeHeaderText(const QByteArray& raw);

// The transfer encoding g_mime_part_get_best_content_encoding gives a part
// of these bytes under the 7-bit constraint, worked out from the bytes where
// they settle it, so that no filter and streams are made for it. Empty where
// only GMime's own pass can tell: bytes holding "From " (which it finds
// only where its 4 KiB pieces let it), or a share of 8-bit bytes right at
// its threshold.
std::optional<GMimeContentEncoding> SevenBitEncodingOf(const QByteArray& content);

// The Date header's value g_mime_message_set_date writes for the instant in
// zone ("Tue, 14 May 2019 04:26:30 -0400"), without the two date objects it
// takes; empty where GLib makes no date of it (past the year 9999).
QByteArray MimeDateText(int64_t unixSeconds, GTimeZone* zone);
