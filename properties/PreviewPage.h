#pragma once
// What the preview's page shows of a mail, an MHT page or an HTML body file:
// the HTML (or, when the mail has none, its plain text) as text, and the
// mail's own parts that the HTML may show inline. Nothing outside the file is
// ever referred to: remote, file: and other addresses resolve to nothing.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class QUrl;

class CPreviewPage
{
public:
    enum class Kind { Empty, Html, Text };

    // Larger HTML is shown as its source text: laying out megabytes of HTML
    // would hold the window for seconds.
    static constexpr qsizetype kMaxHtmlLength = qsizetype(1) << 20;

    Kind kind = Kind::Empty;
    // The HTML source or the plain text, decoded by its charset. Of a mail
    // part, only as much as a page shows (as HTML, or as text, see
    // platform/ShownText.h) is decoded.
    QString text;
    // The part went on past text.
    bool m_bCut = false;

    // The bytes an address of the HTML names: a part of the mail by "cid:",
    // by its Content-Location, or (a relative address) by the file name of a
    // part's name or location; or a "data:" image. Empty for anything else.
    QByteArray Resource(const QUrl& url) const;

    // Parts by "cid:" + Content-ID (lower case) and by Content-Location.
    QHash<QString, QByteArray> m_resources;
    // Parts by the last segment (lower case) of their file name and of their
    // Content-Location: older mail programs name their images that way.
    QHash<QString, QByteArray> m_partsByFileName;
    // The HTML part's own Content-Location, against which relative
    // addresses resolve (saved web pages refer to their parts that way).
    QString m_strBaseLocation;
};

// Whether a page view may lay the HTML out: no longer than
// CPreviewPage::kMaxHtmlLength, and no word of its text longer than a page
// line (kShownPageLineLength, platform/ShownText.h), which a text view lays
// out in time in the square of its length. Other HTML is shown as its
// source text.
bool IsHtmlShownAsPage(const QString& html);

// A MIME message (EML or MHT) in bytes: its first HTML part, else its first
// plain-text part, neither an attachment; a plain text of control characters
// only shows as no text. A damaged message gives what can be read; bytes
// that are no message give an empty page.
CPreviewPage UnpackMimePage(const QByteArray& bytes);

// A file by its kind: ".htm" and ".html" as HTML (DecodeHtmlBytes), ".txt"
// as 8-bit text, anything else (".eml", ".mht") as MIME. At most maxBytes are
// read; a longer file gives an empty page.
CPreviewPage LoadPreviewFile(const QString& path, qint64 maxBytes = qint64(1) << 31);

// An HTML file's text: by its byte-order mark, else the charset its <meta>
// names, else Windows-1252.
QString DecodeHtmlBytes(const QByteArray& bytes);

// Bytes in a MIME charset (any name or alias iconv knows); unknown charsets
// and bytes that do not decode read as Windows-1252.
QString DecodeCharsetBytes(const QByteArray& bytes, const QByteArray& charset);

// A composed mail read once for the preview: its page as LoadPreviewFile
// gives it (an empty page without withPage), and its attachment names
// appended as GetEmlAttachmentNames appends them.
CPreviewPage LoadPreviewMail(const QString& emlPath, QStringList& attachmentNames, bool withPage = true);

// Appends the file names of a mail's attachments in order: the parts with a
// file name and the attachment disposition (an attached message among them);
// parts of attached messages are not looked into. A file that is no mail adds
// nothing.
void GetEmlAttachmentNames(const QString& emlPath, QStringList& names);

// The attachment at index (in GetEmlAttachmentNames order) written into
// folder under its base name alone (no folder part of the name survives;
// an empty or dot-only name becomes "attachment"; one longer than a file
// system takes keeps its start and its extension), created exclusively,
// mode 0600: a file already there under that name is never replaced.
// An attached message is written as its own message. Empty when the mail,
// the attachment or the file cannot be had.
QString SaveEmlAttachment(const QString& emlPath, int index, const QString& folder);
