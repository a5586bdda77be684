#pragma once
// The conversion engine driven in the test's own process: records in,
// frames out, the item's input files written for each conversion.
#include "engine/ConversionEngine.h"
#include "store/EngineRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

class InProcessEngine
{
public:
    InProcessEngine();
    // True when the engine answered the record 1.
    bool Send(uint32_t kind, const QByteArray& payload);
    bool Open(const QString& folder, const QString& name);
    bool Select(const QString& path, int kind);
    // Converts the item of these inputs (no EML file for a null eml) into
    // the open PST, or into outputPath as code says.
    bool Add(const QByteArray& eml, const QByteArray& infoText, const QByteArray& dump,
             const QString& outputPath = QString(), int32_t code = kConvertPst)
    {
        return WriteInputs(eml, infoText, dump) && Convert(outputPath, code);
    }
    bool WriteInputs(const QByteArray& eml, const QByteArray& infoText, const QByteArray& dump);
    // The item of the inputs last written.
    bool Convert(const QString& outputPath = QString(), int32_t code = kConvertPst);
    bool Reported(uint32_t kind) const;
    // The reason of the last record's failure report; empty when none.
    QString Reason() const;

    QTemporaryDir source;
    QTemporaryDir info;
    QList<CEngineFrame> frames;
    CConversionEngine engine;
};
