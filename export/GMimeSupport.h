#pragma once
// Small helpers over GMime, the mail library that stands in for the mail
// kit's e-mail object: its objects held by owners, started once, messages
// read from files and written with CR LF.
#include <gmime/gmime.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

struct GObjectUnref
{
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};

template <typename T>
using GOwned = std::unique_ptr<T, GObjectUnref>;

// Starts the library once for the process; every export entry calls it.
void EnsureGMime();

// GMime's lenient reading of encoded words, its default, looks for the "?="
// of each word opened ("=?charset?B?", Q alike) as far as the header value it
// stands in goes, and finding none reads on from just past the opening: a
// value of many openings that nothing closes costs time in the square of its
// length. This reckons that cost for bytes given in pieces (a value cut at a
// piece's end counts as two values). Bytes whose values would cost more than
// a few times their length are read strictly, a word being one between
// blanks as RFC 2047 has it, which costs in step with their length; all
// others keep the lenient reading.
class CEncodedWordCost
{
public:
    void Add(const char* bytes, size_t size);
    // The options to parse or decode the bytes added with: null (GMime's
    // defaults) or the strict ones, which live as long as the process.
    GMimeParserOptions* ParserOptions() const;

private:
    uint64_t m_size = 0;
    uint64_t m_cost = 0;
};

// The options for bytes given whole: a message, a header block or a value.
GMimeParserOptions* ParserOptionsFor(const QByteArray& bytes);
// The same for the bytes of an open file, read in pieces at their offsets
// (its position stays where it is); the defaults when it cannot be read.
GMimeParserOptions* ParserOptionsForFile(int fd);

// The message in the file, or null when it cannot be read or is no message.
GOwned<GMimeMessage> LoadMessageFile(const QString& path);

// The message parsed from bytes, or null.
GOwned<GMimeMessage> ParseMessageBytes(const QByteArray& bytes);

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
