/*
 * Drives the conversion engine inside the test process. Each command record is built from its
 * fields and handed to HandleRecord, and every frame the engine emits is collected in frames by
 * the constructor's callback. Send clears frames first, so Reported and Reason only see what the
 * latest record produced. Add pairs WriteInputs with Convert, which points the engine at the
 * source folder holding the EML, info text and property dump.
 */
#include "InProcessEngine.h"
#include "MailTestSupport.h"

#include "store/EngineLink.h"

#include <QFile>

InProcessEngine::InProcessEngine()
    : engine([this](uint32_t kind, const QByteArray& payload) { frames.append({kind, payload}); })
{
    engine.m_strInfoFolder = info.path() + '/';
}

bool InProcessEngine::Send(uint32_t kind, const QByteArray& payload)
{
    frames.clear();
    engine.HandleRecord({kind, payload});
    uint32_t answer = 0;
    // Success needs the last frame to be an answer that parses to a nonzero value. No frames at
    // all, or a report after the answer, counts as failure.
    return !frames.isEmpty() && frames.back().kind == ENGINE_ANSWER && ParseAnswer(frames.back().payload, answer)
        && answer != 0;
}

bool InProcessEngine::Open(const QString& folder, const QString& name)
{
    QByteArray record;
    QString error;
    EngineOpenPstRecord open;
    open.outputFolder = folder;
    open.pstName = name;
    return BuildOpenPstRecord(open, record, error) && Send(ENGINE_CMD_OPEN_PST, record);
}

bool InProcessEngine::Select(const QString& path, int kind)
{
    QByteArray record;
    QString error;
    return BuildFolderRecord({path, kind}, record, error) && Send(ENGINE_CMD_SELECT_FOLDER, record);
}

bool InProcessEngine::WriteInputs(const QByteArray& eml, const QByteArray& infoText, const QByteArray& dump)
{
    if (!eml.isNull()) {
        if (!WriteTestFile(source.filePath("EmlFile.Eml"), eml))
            return false;
    } else {
        // With a null eml, the previous item's file is removed so the next conversion cannot pick
        // it up.
        QFile::remove(source.filePath("EmlFile.Eml"));
    }
    return WriteTestFile(info.filePath("11comtextjj.t"), infoText) && WriteTestFile(info.filePath("11comtextjj.tProp"), dump);
}

bool InProcessEngine::Convert(const QString& outputPath, int32_t code)
{
    QByteArray record;
    QString error;
    return BuildConvertRecord({source.path() + '/', outputPath, code}, record, error)
        && Send(ENGINE_CMD_CONVERT, record);
}

bool InProcessEngine::Reported(uint32_t kind) const
{
    for (const CEngineFrame& frame : frames)
        if (frame.kind == kind)
            return true;
    return false;
}

QString InProcessEngine::Reason() const
{
    // Returns the second field of the first strings report that parses, not of the last one.
    for (const CEngineFrame& frame : frames) {
        EngineStringsReport report;
        if (frame.kind == ENGINE_REPORT_STRINGS && ParseStringsReport(frame.payload, report))
            return report.second;
    }
    return {};
}
