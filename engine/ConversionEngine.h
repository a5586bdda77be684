#pragma once
// The engine's side of the link: one record in, its work done, reports and
// the answer out. Kept apart from the program's stdin and stdout so that
// tests and the fuzz target drive it directly.
#include "platform/EngineFrames.h"
#include "store/EngineRecords.h"

#include <QString>
#include <functional>
#include <memory>

struct CEngineItem;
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

    // Where the item info file and the property dump lie; the program's temp
    // folder unless set.
    QString m_strInfoFolder;

private:
    bool OpenPst(const QByteArray& payload);
    bool SelectFolder(const QByteArray& payload);
    bool Convert(const QByteArray& payload);
    bool ConvertItem(const EngineConvertRecord& record, QString& reason);
    bool AddToPst(const EngineConvertRecord& record);
    bool ClosePst();
    // headerTexts: the text formats' header block is shown (see LoadItemFromEmlFile);
    // infoFolder: where the item's info file and property dump lie.
    bool LoadItem(const QString& sourceFolder, bool needInfo, bool headerTexts, CEngineItem& item, QString& reason,
                  const QString& infoFolder);
    void ReportFailure(const QString& outputName, const QString& reason);
    void TellOutputName(const QString& asked, const QString& written);
    QString InfoFolder() const;

    Sender m_send;
    QString m_strFolderPath;
    int32_t m_nFolderKind = 1;
    mutable QString m_strProgramTempFolder;
    std::unique_ptr<CPstWriter> m_pst;
};
