// The store-folder target of a save run, and the run's failure notes that
// the targets without the conversion engine share.
#include "platform/FullDisk.h"
#include "platform/NewFile.h"
#include "platform/ReadOnlyFile.h"
#include "platform/StoreFolder.h"
#include "platform/WindowMessages.h"
#include "store/EngineRecords.h"
#include "store/OstStore.h"

#include <algorithm>
#include <memory>

namespace {

// Each piece is read at its own offset, as the store's other copies do.
constexpr uint64_t kStorePieceSize = 512;

const QString kMessageNotWrittenText = QStringLiteral("The message could not be written to the store folder");

// The store folder is the run's destination: a full disk is said as for any
// other, and stops the run as it does there; any other failure gives the
// system's cause, as the other targets do.
QString NotWrittenText(int error)
{
    return WriteFailureCauseText(error, CWritePlace::Destination, kMessageNotWrittenText);
}

} // namespace

bool COstStore::WriteToStoreFolder(const QString& emlPath)
{
    if (!m_pStoreFolder)
        return false;
    CReadOnlyFile eml;
    if (!eml.Open(emlPath)) {
        ReportItemFailure(QStringLiteral("The composed message could not be read"));
        return false;
    }
    int error = 0;
    std::unique_ptr<CStoreMessageStream> stream = m_pStoreFolder->CreateStream(&error);
    if (!stream) {
        ReportItemFailure(WriteFailureCauseText(error, CWritePlace::Destination,
                                                QStringLiteral("No new message could be made in the store folder")));
        return false;
    }
    // Any failed read or write drops the message: a mail program must never
    // show part of one as if it were whole.
    QString reason;
    const bool copied = FileWorkBeside(emlPath, [&] {
        char buffer[kStorePieceSize];
        const uint64_t size = eml.Size();
        for (uint64_t offset = 0; offset < size; offset += kStorePieceSize) {
            const uint64_t length = std::min(kStorePieceSize, size - offset);
            if (!eml.ReadExact(offset, buffer, length)) {
                reason = QStringLiteral("The composed message could not be read");
                return false;
            }
            if (!stream->Write(buffer, length)) {
                reason = NotWrittenText(stream->Error());
                return false;
            }
        }
        return true;
    }, &reason, kMessageNotWrittenText);
    if (!copied) {
        stream->Abandon();
        ReportItemFailure(reason);
        return false;
    }
    if (!m_pStoreFolder->CommitStream(*stream)) {
        ReportItemFailure(stream->Lost() ? kFileLostText : NotWrittenText(stream->Error()));
        return false;
    }
    return true;
}

void COstStore::SendRunReport(const QString& first, const QString& second) const
{
    const QByteArray report = BuildStringsReport(first, second);
    COPYDATASTRUCT data;
    data.dwData = ENGINE_REPORT_STRINGS;
    data.cbData = static_cast<uint32_t>(report.size());
    data.lpData = report.constData();
    SendMessage(GetMainWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

void COstStore::ReportItemFailure(const QString& reason)
{
    SendRunReport(QStringLiteral("Item %1: %2").arg(m_nSavedCount).arg(m_itemInfo.m_strSubject), reason);
}

void COstStore::StopSaveRun(const QString& reason)
{
    m_bSaveStopped = true;
    SendRunReport(QStringLiteral("Saving stopped"), reason);
}
