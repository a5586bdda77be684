#pragma once
// The engine's side of the link: one record in, its work done, reports and
// the answer out. Kept apart from the program's stdin and stdout so that
// tests and the fuzz target drive it directly.
#include "platform/EngineFrames.h"
#include "store/EngineRecords.h"

#include <QString>
#include <deque>
#include <functional>
#include <future>
#include <memory>

struct CEngineItem;
class CLoadPool;
class CPstWriter;

class CConversionEngine
{
public:
    using Sender = std::function<void(uint32_t kind, const QByteArray& payload)>;

    explicit CConversionEngine(Sender send);
    ~CConversionEngine();

    // Handles one record and sends its answer; false once the engine is to
    // end (the close record).
    bool HandleRecord(const CEngineFrame& frame);
    // The same for records that come one after another without waiting for
    // answers: a PST item in a folder of its own is read and parsed on
    // another thread, and answered later by FinishOldest; every other record
    // is handled once those before it are answered.
    bool TakeRecord(const CEngineFrame& frame);
    // Records taken and not answered yet.
    size_t PendingCount() const { return m_pending.size(); }
    // Adds the oldest of those to the PST (once it is parsed) and answers it.
    void FinishOldest();

    // Where the item info file and the property dump lie; the program's temp
    // folder unless set.
    QString m_strInfoFolder;

private:
    bool OpenPst(const QByteArray& payload);
    bool SelectFolder(const QByteArray& payload);
    bool Convert(const QByteArray& payload);
    bool ConvertItem(const EngineConvertRecord& record, QString& reason);
    bool AddToPst(const EngineConvertRecord& record);
    // An item read for the PST, and why not when it could not be.
    struct CLoadedItem;
    void LoadPstItem(const EngineConvertRecord& record, const QString& infoFolder, CLoadedItem& loaded) const;
    bool AddLoadedToPst(CLoadedItem& loaded);
    bool ClosePst();
    // headerTexts: the text formats' header block is shown (see LoadItemFromEmlFile);
    // infoFolder: where the item's info file and property dump lie.
    bool LoadItem(const QString& sourceFolder, bool needInfo, bool headerTexts, CEngineItem& item, QString& reason,
                  const QString& infoFolder) const;
    void ReportFailure(const QString& outputName, const QString& reason);
    QString InfoFolder() const;

    Sender m_send;
    QString m_strFolderPath;
    int32_t m_nFolderKind = 1;
    mutable QString m_strProgramTempFolder;
    std::unique_ptr<CPstWriter> m_pst;
    struct CPending
    {
        std::unique_ptr<CLoadedItem> loaded;
        std::future<void> done;
    };
    std::deque<CPending> m_pending;
    std::unique_ptr<CLoadPool> m_pool;
};
