#pragma once
// Reading MIME messages with GMime: its objects held by owners, the library
// started once, and every message, header block or value read with the
// options its encoded words call for, so that no reading costs more than in
// step with its length.
#include <gmime/gmime.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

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

// Starts the library once for the process; every entry that uses it calls it.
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

// The message parsed from bytes, or null.
GOwned<GMimeMessage> ParseMessageBytes(const QByteArray& bytes);

// The message in the file, or null when it cannot be read or is no message.
GOwned<GMimeMessage> LoadMessageFile(const QString& path);
