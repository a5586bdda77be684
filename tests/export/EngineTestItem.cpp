/*
 * Builds the inputs of one test item and writes them to disk. kTestEml is the composed message,
 * TestInfoText gives a CRLF-separated info text as UTF-16LE, and TestDump joins three records laid
 * out by DumpRecord. WriteTestItemInputs puts the EML in the source folder and the info text and
 * dump in the temp folder; the dump's name is the info file's name with "Prop" appended.
 */
#include "EngineTestItem.h"

#include "EngineTestSupport.h"

#include <QFile>

// The outer multipart/mixed holds a multipart/related, a base64 attachment and a message/rfc822
// part. The related part holds a text and HTML alternative and an image whose Content-ID the HTML
// refers to by cid:. The plain body holds <, &, braces and a backslash.
const QByteArray kTestEml =
    "From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.com>\r\n"
    "To: Anna <anna@example.com>, bob@example.com\r\n"
    "Cc: =?UTF-8?B?w4dhcmzDqQ==?= <carle@example.com>\r\n"
    "Subject: =?UTF-8?Q?<b>x</b>_Gr=C3=BC=C3=9Fe_=E2=82=AC?=\r\n"
    "Date: Tue, 06 Mar 2018 21:09:00 +0000\r\n"
    "Message-ID: <item1@example.com>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
    "\r\n"
    "--outer\r\n"
    "Content-Type: multipart/related; boundary=\"rel\"\r\n"
    "\r\n"
    "--rel\r\n"
    "Content-Type: multipart/alternative; boundary=\"alt\"\r\n"
    "\r\n"
    "--alt\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Hallo W=C3=B6rld, 1 < 2 & {braces} \\ back\r\n"
    "--alt\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "\r\n"
    "<html><head><style>p{color:red}</style></head><body><p>Hallo W\xC3\xB6rld</p>"
    "<img src=\"cid:img1@x\"></body></html>\r\n"
    "--alt--\r\n"
    "--rel\r\n"
    "Content-Type: image/png\r\n"
    "Content-ID: <img1@x>\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "iVBORw0KGgo=\r\n"
    "--rel--\r\n"
    "--outer\r\n"
    "Content-Type: application/octet-stream; name=\"daten.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"daten.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAECA/8=\r\n"
    "--outer\r\n"
    "Content-Type: message/rfc822\r\n"
    "\r\n"
    "From: inner@example.com\r\n"
    "Subject: Inner\r\n"
    "\r\n"
    "Inner body\r\n"
    "--outer--\r\n";

// The second field is rtfPath, or "NO" when it is empty, as it is when WriteTestItemInputs calls
// this.
QByteArray TestInfoText(const QString& rtfPath)
{
    const QString text = QStringLiteral("EMAIL\r\n") + (rtfPath.isEmpty() ? QStringLiteral("NO") : rtfPath)
        + QStringLiteral("\r\n131647685400000000\r\nIPM.Note<SUBJECT><b>x</b> Grüße €\r\n1\r\n-1\r\n1\r\n");
    return Utf16Le(text);
}

// Layout: the id, the type and the name length as 16-bit little-endian values, then the name
// bytes, the value length as a 32-bit little-endian value, then the value. A four-letter name with
// a four-byte value gives 2+2+2+4+4+4 = 18 bytes.
QByteArray DumpRecord(uint16_t id, uint16_t type, const QByteArray& name, const QByteArray& value)
{
    QByteArray out;
    // Low byte first: 0x8501 appends 0x01, then 0x85.
    auto le16 = [&out](uint16_t v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    le16(id);
    le16(type);
    le16(static_cast<uint16_t>(name.size()));
    out.append(name);
    const uint32_t size = static_cast<uint32_t>(value.size());
    for (int i = 0; i < 4; ++i)
        out.append(char((size >> (8 * i)) & 0xFF));
    return out + value;
}

QByteArray TestDump()
{
    // Two records have type 0x0003 with four-byte little-endian values, 10 and 1. The other holds
    // UTF-16LE text.
    return DumpRecord(0x0037, 0x001F, "FAKE", Utf16Le("<b>x</b> Grüße €"))
        + DumpRecord(0x8501, 0x0003, "{00062008-0000-0000-C000-000000000046}", QByteArray::fromHex("0a000000"))
        + DumpRecord(0x8123, 0x0003, "FAKE", QByteArray::fromHex("01000000"));
}

namespace {

// Truncate replaces any earlier content. If the open fails, nothing is written and nothing is
// reported.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace

// Folders are joined to names by plain concatenation, so each folder must already end in a
// separator.
void WriteTestItemInputs(const QString& sourceFolder, const QString& tempFolder)
{
    WriteBytes(sourceFolder + "EmlFile.Eml", kTestEml);
    WriteBytes(tempFolder + "11comtextjj.t", TestInfoText());
    WriteBytes(tempFolder + "11comtextjj.tProp", TestDump());
}
