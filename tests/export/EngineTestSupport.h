#pragma once
// Shared pieces of the engine link and engine tests: the application object,
// a main window that records what the engine reports, the fake engine's
// script and record log.
#include "platform/EngineFrames.h"
#include "platform/WindowMessages.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

class QCoreApplication;

QCoreApplication* ExportTestApp();

struct CRecordedReport
{
    quintptr kind = 0;
    QByteArray bytes;
};

// Stands in for the main frame: records WM_COPYDATA reports and status
// texts, and is the main window while it lives.
class CReportRecorder : public QObject
{
public:
    CReportRecorder();
    ~CReportRecorder() override;
    bool event(QEvent* event) override;

    QList<CRecordedReport> m_reports;
    QStringList m_statusTexts;
};

// A fake engine script in dir, named by the environment for the next start.
void UseFakeEngineScript(const QTemporaryDir& dir, const QStringList& lines);

// The records a fake engine logged, in order.
QList<CEngineFrame> ReadEngineLog(const QString& path);

// UTF-16LE bytes of text, for comparing record fields.
QByteArray Utf16Le(const QString& text);

// The path of a new file named name in dir holding bytes; empty when it
// could not be written.
QString WriteTestFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);
