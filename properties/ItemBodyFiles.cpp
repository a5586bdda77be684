#include "properties/ItemBodyFiles.h"

#include "properties/PropertyValueFiles.h"
#include "platform/WorkFolders.h"

#include <QFile>

#include <array>

namespace {

constexpr uint16_t kPropBodyHtml = 0x1013;
// Later candidates win on equal sizes: PR_BODY over the other two.
constexpr std::array<uint16_t, 3> kTextBodyCandidates = {0x6619, 0x0002, 0x1000};

QString NewWorkFile(const QString& folder, const char* extension)
{
    return folder + MakeGuidTempName() + QLatin1String(extension);
}

} // namespace

CItemBodyFiles WriteItemBodyFiles(const CPropertyList& props, const QString& givenFolder)
{
    // Looked up once for the item's five candidate files.
    const QString workFolder = GetTempWorkFolder(givenFolder);
    CItemBodyFiles files;
    uint64_t bestSize = 0;
    // A candidate that loses goes again when we wrote it (a value held in a
    // temp file of the list comes back as that file, which the list owns):
    // a save run composes thousands of items into one work folder.
    bool bestWritten = false;
    for (const uint16_t id : kTextBodyCandidates) {
        uint64_t size = 0;
        bool utf16 = false;
        const QString target = NewWorkFile(workFolder, ".txt");
        const QString path = SaveValueToFile(props, target, id, size, utf16);
        if (path.isEmpty())
            continue;
        if (!files.strTextFile.isEmpty() && size < bestSize) {
            if (path == target)
                QFile::remove(path);
            continue;
        }
        if (bestWritten)
            QFile::remove(files.strTextFile);
        files.strTextFile = path;
        files.bTextUtf16 = utf16;
        bestSize = size;
        bestWritten = path == target;
    }
    uint64_t htmlSize = 0;
    bool htmlUtf16 = false;
    files.strHtmlFile = SaveValueToFile(props, NewWorkFile(workFolder, ".html"), kPropBodyHtml, htmlSize, htmlUtf16);
    const QString rtfPath = NewWorkFile(workFolder, ".Rtf");
    bool crcOk = false;
    if (SaveRtfBody(props, kPropRtfCompressed, rtfPath, &crcOk)) {
        files.strRtfFile = rtfPath;
        files.bRtfCrcOk = crcOk;
    }
    return files;
}

CItemBodyBytes ReadItemBodyBytes(const CPropertyList& props, bool withRtf)
{
    CItemBodyBytes bodies;
    for (const uint16_t id : kTextBodyCandidates) {
        CBodyBytes candidate;
        candidate.present = ReadValueBytes(props, id, candidate.bytes, candidate.utf16, candidate.readable);
        // A file that cannot be read measures 0, as its length would.
        if (candidate.present && (!bodies.text.present || candidate.bytes.size() >= bodies.text.bytes.size()))
            bodies.text = std::move(candidate);
    }
    CBodyBytes& html = bodies.html;
    html.present = ReadValueBytes(props, kPropBodyHtml, html.bytes, html.utf16, html.readable);
    if (withRtf) {
        bodies.rtf.present = DecodeRtfBody(props, kPropRtfCompressed, bodies.rtf.bytes);
        bodies.rtf.readable = bodies.rtf.present;
    }
    return bodies;
}
