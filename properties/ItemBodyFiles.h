#pragma once
// The body files of one item, written into its work folder: what the preview
// shows and what the composer builds the message from.
#include <QByteArray>
#include <QString>

class CPropertyList;

struct CItemBodyFiles
{
    // The largest of the three plain-text candidates; empty when none exists.
    QString strTextFile;
    bool bTextUtf16 = false;
    QString strHtmlFile;
    // The decompressed RTF body; empty when the item has none that decodes.
    QString strRtfFile;
    // False when the RTF body was written from a stream whose CRC failed.
    bool bRtfCrcOk = true;
};

// Writes the plain-text (".txt"), HTML (".html") and RTF (".Rtf") bodies
// under fresh GUID names in GetTempWorkFolder(workFolder).
CItemBodyFiles WriteItemBodyFiles(const CPropertyList& props, const QString& workFolder);

// One body as bytes; readable is false when its value lies in a temp file of
// the property list that cannot be read.
struct CBodyBytes
{
    bool present = false;
    bool readable = false;
    bool utf16 = false;
    QByteArray bytes;
};

// The same bodies as bytes, for a composer that only needs them once and
// no file for anyone else: the text candidate picked as WriteItemBodyFiles
// picks it, the RTF body decoded only when asked for.
struct CItemBodyBytes
{
    CBodyBytes text;
    CBodyBytes html;
    CBodyBytes rtf;
};

CItemBodyBytes ReadItemBodyBytes(const CPropertyList& props, bool withRtf);
