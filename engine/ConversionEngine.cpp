#include "engine/ConversionEngine.h"

#include "engine/EngineItem.h"
#include "engine/ItemWriters.h"
#include "engine/MsgWriter.h"
#include "engine/PstWriter.h"
#include "platform/FullDisk.h"
#include "platform/NewFile.h"
#include "platform/WorkFolders.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

void Log(const QString& text)
{
    std::fprintf(stderr, "tarvik-outlook-engine: %s\n", text.toLocal8Bit().constData());
}

QString JoinPath(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

} // namespace

CConversionEngine::CConversionEngine(Sender send)
    : m_send(std::move(send))
{
}

// A PST still open here was never closed by the program: it stays without
// its header, which readers refuse, rather than look whole.
CConversionEngine::~CConversionEngine() = default;

QString CConversionEngine::InfoFolder() const
{
    if (!m_strInfoFolder.isEmpty())
        return m_strInfoFolder;
    // Its path stays the same for the run and the program writes into it
    // before every item: looked for once, not twice an item.
    if (m_strProgramTempFolder.isEmpty())
        m_strProgramTempFolder = GetProgramTempFolder();
    return m_strProgramTempFolder;
}

bool CConversionEngine::HandleRecord(const CEngineFrame& frame)
{
    bool handled = false;
    switch (frame.kind) {
    case ENGINE_CMD_CLOSE:
        m_send(ENGINE_ANSWER, BuildAnswer(ClosePst() ? 1 : 0));
        return false;
    case ENGINE_CMD_OPEN_PST:
        handled = OpenPst(frame.payload);
        break;
    case ENGINE_CMD_SELECT_FOLDER:
        handled = SelectFolder(frame.payload);
        break;
    case ENGINE_CMD_CONVERT:
        handled = Convert(frame.payload);
        break;
    default:
        Log(QStringLiteral("unknown record kind %1").arg(frame.kind));
        break;
    }
    m_send(ENGINE_ANSWER, BuildAnswer(handled ? 1 : 0));
    return true;
}

void CConversionEngine::ReportFailure(const QString& outputName, const QString& reason)
{
    Log(outputName + QStringLiteral(": ") + reason);
    m_send(ENGINE_REPORT_STRINGS, BuildStringsReport(outputName, reason));
}

bool CConversionEngine::OpenPst(const QByteArray& payload)
{
    EngineOpenPstRecord record;
    if (!ParseOpenPstRecord(payload, record)) {
        ReportFailure(QString(), QStringLiteral("Damaged open record"));
        return false;
    }
    // Runs of the other formats start the engine without a PST.
    if (record.pstName.isEmpty())
        return true;
    if (!ClosePst())
        return false;
    auto pst = std::make_unique<CPstWriter>();
    QString path;
    QString reason;
    bool made = false;
    if (!pst->Open(record.outputFolder, record.pstName, path, made, reason)) {
        // A file made but never written to is named as every file made, so
        // that the run sets it aside as one the engine could not finish.
        if (made)
            m_send(ENGINE_REPORT_STRINGS, BuildStringsReport(path, kPstCreatedText));
        // The name that failed, which may be a numbered one of the name asked.
        ReportFailure(path.isEmpty() ? record.pstName : path, reason);
        return false;
    }
    m_pst = std::move(pst);
    m_send(ENGINE_REPORT_STRINGS, BuildStringsReport(path, kPstCreatedText));
    return true;
}

bool CConversionEngine::ClosePst()
{
    if (!m_pst)
        return true;
    QString reason;
    const bool closed = m_pst->Close(reason);
    if (!closed)
        ReportFailure(m_pst->Path(), reason);
    m_pst.reset();
    return closed;
}

bool CConversionEngine::AddToPst(const EngineConvertRecord& record)
{
    QString reason;
    CEngineItem item;
    const QString name = m_pst ? m_pst->Path() : QString();
    if (!m_pst)
        reason = QStringLiteral("No PST file is open");
    else if (LoadItem(record.sourceFolder, true, false, item, reason,
                      record.convertCode == kConvertPstFromItemFolder ? record.sourceFolder : InfoFolder())
             && m_pst->AddItem(item, reason)) {
        m_send(ENGINE_REPORT_SIZE, BuildSizeReport(m_pst->Size()));
        return true;
    }
    ReportFailure(name, reason);
    return false;
}

bool CConversionEngine::SelectFolder(const QByteArray& payload)
{
    EngineFolderRecord record;
    if (!ParseFolderRecord(payload, record)) {
        ReportFailure(QString(), QStringLiteral("Damaged folder record"));
        return false;
    }
    m_strFolderPath = record.folderPath;
    m_nFolderKind = record.folderKind;
    if (m_pst)
        m_pst->SelectFolder(record.folderPath, record.folderKind);
    return true;
}

bool CConversionEngine::Convert(const QByteArray& payload)
{
    EngineConvertRecord record;
    if (!ParseConvertRecord(payload, record)) {
        ReportFailure(QString(), QStringLiteral("Damaged conversion record"));
        return false;
    }
    if (record.convertCode == kConvertPst || record.convertCode == kConvertPstFromItemFolder)
        return AddToPst(record);
    QString reason;
    if (ConvertItem(record, reason))
        return true;
    // An output beside the item's input (an IMAP item's file, uploaded
    // from there) is a work file of the program's, not one of the destination.
    if (QDir::cleanPath(QFileInfo(record.outputPath).path()) == QDir::cleanPath(record.sourceFolder))
        reason = SaidOfWorkFolder(reason);
    ReportFailure(record.outputPath, reason);
    return false;
}

bool CConversionEngine::LoadItem(const QString& sourceFolder, bool needInfo, bool headerTexts, CEngineItem& item,
                                 QString& reason, const QString& infoFolder)
{
    // Only EML output (the one that needs no item information) writes the
    // whole file back; the others read its header block and its parts.
    if (!LoadItemFromEmlFile(JoinPath(sourceFolder, kEngineEmlName), !needInfo, item, reason, headerTexts))
        return false;
    if (!needInfo)
        return true;
    // Read by lines: a file that gives more recipients than the engine
    // takes is refused before it is held whole.
    CItemInfoFile info;
    if (!ReadItemInfoFile(JoinPath(infoFolder, kItemInfoFileName), info, reason))
        return false;
    QByteArray dump;
    if (!ReadWholeFile(JoinPath(infoFolder, kPropertyDumpFileName), dump)) {
        reason = QStringLiteral("The item's properties cannot be read");
        return false;
    }
    if (!AddItemInfo(std::move(info), dump, item, reason))
        return false;
    if (!item.info.rtfBodyPath.isEmpty() && !ReadWholeFile(item.info.rtfBodyPath, item.rtfBody))
        item.rtfBody.clear();
    return true;
}

bool CConversionEngine::ConvertItem(const EngineConvertRecord& record, QString& reason)
{
    const int32_t code = record.convertCode;
    if (code != kConvertText && code != kConvertRtf && code != kConvertDoc && code != kConvertHtml
        && code != kConvertMht && code != kConvertEml && code != kConvertMsg) {
        reason = QStringLiteral("Unknown output format %1").arg(code);
        return false;
    }
    if (record.outputPath.isEmpty()) {
        reason = QStringLiteral("No output file name");
        return false;
    }
    CEngineItem item;
    // MSG and EML show no header block of their own.
    if (!LoadItem(record.sourceFolder, code != kConvertEml, code != kConvertMsg && code != kConvertEml, item, reason,
                  InfoFolder()))
        return false;
    QString written;
    if (code == kConvertMsg) {
        if (!WriteItemMsgFile(item, record.outputPath, reason, &written))
            return false;
        TellOutputName(record.outputPath, written);
        return true;
    }
    // These hold the whole item in what they make anyway.
    if ((code == kConvertHtml || code == kConvertMht) && !LoadAttachmentsIntoMemory(item, reason))
        return false;
    QByteArray bytes;
    switch (code) {
    case kConvertEml:
        bytes = item.eml;
        break;
    case kConvertText:
        bytes = FormatItemText(item);
        break;
    case kConvertHtml:
        bytes = FormatItemHtml(item, true);
        break;
    case kConvertMht:
        bytes = FormatItemMht(item);
        break;
    default:
        // There is no Word binary writer: a DOC is the RTF, which Word opens.
        bytes = FormatItemRtf(item);
        break;
    }
    if (!WriteNewFileOrNextNumber(record.outputPath, bytes, &written, &reason))
        return false;
    TellOutputName(record.outputPath, written);
    return true;
}

// An output name taken meanwhile (by another program) gave the next free
// one, as the program's own files take it: the program learns which.
void CConversionEngine::TellOutputName(const QString& asked, const QString& written)
{
    if (written != asked)
        m_send(ENGINE_REPORT_STRINGS, BuildStringsReport(written, kOutputNamedText));
}
