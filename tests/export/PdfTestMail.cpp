/*
 * Builds MHT test documents by writing small MIME mails in memory, loading each through the
 * engine's EML loader into a CEngineItem and writing it back out with FormatItemMht. The
 * synthetic, plain and text variants differ only in the mail they compose. FixtureInlineImageMht
 * instead exports a sample store with readpst, takes the first mail and replaces its body with the
 * HTML encapsulated in its RTF part before writing. RunReader starts an external program and
 * returns its standard output.
 */
#include "PdfTestMail.h"

#include "engine/EngineItem.h"
#include "engine/ItemWriters.h"
#include "TestPaths.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

// Defined here because the header only declares it extern; SyntheticMailMht puts it into both the
// subject and the HTML body.
const QString kUnicodeSample = QStringLiteral("Grüße – Привет – Ελλάδα €");

namespace {

// Wraps the text as an RFC 2047 encoded word in base64 form, so non-ASCII header text survives in
// a 7-bit header; nothing folds it, so long text stays one long word.
QByteArray Encoded(const QString& text)
{
    return "=?utf-8?b?" + text.toUtf8().toBase64() + "?=";
}

// A 96×64 blue image with a yellow 48×32 rectangle covering x 24..71 and y 16..47; if saving as
// PNG fails the returned array stays empty.
QByteArray PngBytes()
{
    QImage image(96, 64, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    for (int y = 16; y < 48; ++y)
        for (int x = 24; x < 72; ++x)
            image.setPixelColor(x, y, QColor(240, 200, 20));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// MIME limits base64 body lines to 76 characters, so 100 characters of base64 become a
// 76-character line and a 24-character line, each ending in CRLF; empty input gives an empty
// result.
QByteArray Base64Lines(const QByteArray& bytes)
{
    const QByteArray text = bytes.toBase64();
    QByteArray lines;
    for (qsizetype at = 0; at < text.size(); at += 76)
        lines += text.mid(at, 76) + "\r\n";
    return lines;
}

// Returns an empty array when the loader rejects the mail, dropping its reason; a non-empty
// htmlBody replaces the loaded body before the MHT is written.
QByteArray MhtFromEml(const QByteArray& eml, const QString& htmlBody = QString())
{
    CEngineItem item;
    QString reason;
    if (!LoadItemFromEml(eml, item, reason))
        return {};
    if (!htmlBody.isEmpty())
        item.htmlBody = htmlBody;
    return FormatItemMht(item);
}

// The HTML an RTF body encapsulates: the text of its \htmltag groups.
QString EncapsulatedHtml(const QByteArray& rtf)
{
    // Captures the body of each {\*\htmltagN ...} group, allowing escaped characters but no
    // unescaped braces, so a tag group with a nested group does not match and is skipped.
    static const QRegularExpression tag(QStringLiteral(R"(\{\\\*\\htmltag\d+ ?((?:[^{}\\]|\\.)*)\})"));
    static const QRegularExpression hexByte(QStringLiteral(R"(\\'([0-9a-fA-F]{2}))"));
    QString html;
    // Latin-1 maps each byte to one character, so the patterns see the RTF's raw byte values.
    const QString text = QString::fromLatin1(rtf);
    for (auto it = tag.globalMatch(text); it.hasNext();) {
        QString part = it.next().captured(1);
        // The spaced form is replaced first so that the control word's delimiting space is
        // consumed rather than left in the HTML.
        part.replace(QStringLiteral("\\par "), QStringLiteral("\n")).replace(QStringLiteral("\\par"), QStringLiteral("\n"));
        part.replace(QStringLiteral("\\tab "), QStringLiteral("\t")).replace(QStringLiteral("\\tab"), QStringLiteral("\t"));
        // \'hh escapes are removed, not decoded, so the bytes they stand for do not appear in the
        // result.
        part.replace(hexByte, QString());
        part.replace(QStringLiteral("\\{"), QStringLiteral("{")).replace(QStringLiteral("\\}"), QStringLiteral("}"));
        // Runs after the brace unescaping, so an escaped backslash followed by a brace is handled
        // as two separate escapes.
        part.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        html += part;
    }
    return html;
}

QByteArray RtfPart(const QByteArray& eml)
{
    // The independent reader attaches the RTF body as "rtf-body.rtf", base64.
    const qsizetype name = eml.indexOf("filename=\"rtf-body.rtf\"");
    if (name < 0)
        return {};
    // The part's body starts at the first blank line after its filename header and ends before the
    // next line beginning with "--", its boundary; surrounding whitespace is trimmed before
    // decoding.
    const qsizetype start = eml.indexOf("\n\n", name);
    const qsizetype end = eml.indexOf("\n--", start);
    if (start < 0 || end < 0)
        return {};
    return QByteArray::fromBase64(eml.mid(start, end - start).trimmed());
}

QStringList ExportedMails(const QString& store, QTemporaryDir& dir, QString& reason)
{
    // Fills reason and returns an empty list when readpst fails; otherwise lists every .eml below
    // dir, sorted.
    bool ok = false;
    // One process (-j 0): readpst's forked children share the store's read
    // offset with it and can make it skip a message now and then.
    RunReader(QStringLiteral("readpst"), {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-j"),
                                          QStringLiteral("0"), QStringLiteral("-o"), dir.path(), store}, &ok);
    if (!ok) {
        reason = QStringLiteral("readpst cannot export ") + store;
        return {};
    }
    QStringList mails;
    QDirIterator it(dir.path(), {QStringLiteral("*.eml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        mails << it.next();
    // The reader numbers the mails of a folder 1, 2, ...: in folder order
    // and then by number, so the first of a folder comes first.
    std::sort(mails.begin(), mails.end(), [](const QString& a, const QString& b) {
        const QFileInfo left(a), right(b);
        if (left.path() != right.path())
            return left.path() < right.path();
        // Names compare as numbers, so "10.eml" sorts after "9.eml" where plain string order would
        // put it first; a non-numeric name counts as 0.
        return left.completeBaseName().toInt() < right.completeBaseName().toInt();
    });
    return mails;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QByteArray SyntheticMailMht(const QString& tag, const QString& extraHtml)
{
    // The subject is kUnicodeSample, a space, then the tag, so each call's subject is told apart
    // by its tag.
    const QString subject = kUnicodeSample + QLatin1Char(' ') + tag;
    const QString html = QStringLiteral("<html><body><p>Body: %1 %2</p><p><img src=\"cid:pic1@pdf.test\"></p>%3"
                                        "</body></html>").arg(kUnicodeSample, tag, extraHtml);
    QByteArray eml = "From: " + Encoded(QStringLiteral("Jörg Sender")) + " <" + kSyntheticSender.toUtf8() + ">\r\n"
        "To: reader@example.org\r\n"
        "Subject: " + Encoded(subject) + "\r\n"
        "Date: Tue, 01 Jun 2021 10:00:00 +0000\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/related; boundary=\"rel\"; type=\"text/html\"\r\n\r\n"
        "--rel\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + Base64Lines(html.toUtf8()) +
        "--rel\r\nContent-Type: image/png\r\nContent-ID: <pic1@pdf.test>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + Base64Lines(PngBytes()) + "--rel--\r\n";
    return MhtFromEml(eml);
}

QByteArray PlainMailMht(const QString& tag)
{
    // The tag goes into the subject raw, not as an encoded word, and the body gets forty numbered
    // lines, 0 to 39.
    QByteArray eml = "From: Plain Sender <plain@example.org>\r\nTo: reader@example.org\r\n"
                     "Subject: Plain item " + tag.toUtf8() + "\r\n"
                     "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    for (int n = 0; n < 40; ++n)
        eml += "Line " + QByteArray::number(n) + " of the plain item " + tag.toUtf8() + ".\r\n";
    return MhtFromEml(eml);
}

QByteArray TextMailMht(const QString& text)
{
    // Both subject and body carry the text encoded (encoded word and base64), so any Unicode text
    // reaches the loader unchanged.
    const QByteArray eml = "From: Text Sender <text@example.org>\r\nTo: reader@example.org\r\n"
                           "Subject: " + Encoded(text) + "\r\n"
                           "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(text.toUtf8());
    return MhtFromEml(eml);
}

QByteArray FixtureInlineImageMht(QString& reason)
{
    // The exported files live only as long as dir; the mail is read before it goes out of scope.
    QTemporaryDir dir;
    const QStringList mails =
        ExportedMails(QStringLiteral(OST_FIXTURES_DIR "/ruby-msg/attachAndInline.pst"), dir, reason);
    if (mails.isEmpty()) {
        // When the export ran but found no .eml, reason was empty, so it becomes just " (no
        // mail)".
        reason += QStringLiteral(" (no mail)");
        return {};
    }
    const QByteArray eml = ReadAll(mails.first());
    const QString html = EncapsulatedHtml(RtfPart(eml));
    if (!html.contains(QStringLiteral("cid:"))) {
        reason = QStringLiteral("the fixture's body holds no inline image");
        return {};
    }
    // The encapsulated HTML replaces the loaded body, so the page shows the RTF's HTML with its
    // cid: references.
    return MhtFromEml(eml, html);
}

QByteArray RunReader(const QString& program, const QStringList& arguments, bool* ok)
{
    QProcess process;
    process.start(program, arguments);
    // Waits up to 120 seconds; on timeout ok is false but whatever was written to stdout so far is
    // still returned.
    const bool finished = process.waitForFinished(120000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}
