/*
 * Test helpers around the engine link. A process-wide QCoreApplication is made on the first call.
 * CReportRecorder takes the main-window slot for its lifetime and keeps the reports and status
 * texts that reach it as window-message events. Small helpers write the fake engine's script, read
 * its frame log, encode UTF-16LE and write test files.
 */
#include "EngineTestSupport.h"

#include <QCoreApplication>
#include <QFile>

QCoreApplication* ExportTestApp()
{
    // The lambda runs once. argc and argv are static because QCoreApplication keeps references to
    // them for its whole life, and the object is never deleted.
    static QCoreApplication* app = [] {
        static int argc = 1;
        static char name[] = "export_tests";
        static char* argv[] = {name, nullptr};
        return new QCoreApplication(argc, argv);
    }();
    return app;
}

CReportRecorder::CReportRecorder()
{
    SetMainWindow(this);
}

CReportRecorder::~CReportRecorder()
{
    // The slot is cleared only if it still points here, so a recorder registered later stays in
    // place.
    if (GetMainWindow() == this)
        SetMainWindow(nullptr);
}

bool CReportRecorder::event(QEvent* event)
{
    if (event->type() != CWindowMessageEvent::EventType())
        return QObject::event(event);
    auto* message = static_cast<CWindowMessageEvent*>(event);
    if (message->m_message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(message->m_lParam);
        // The payload is copied into the QByteArray while the event is being handled.
        m_reports.append({data->dwData, QByteArray(static_cast<const char*>(data->lpData), data->cbData)});
    } else if (message->m_message == WMU_STATUS_TEXT) {
        // wParam carries a pointer to NUL-terminated UTF-16 text, which is read up to the
        // terminator.
        m_statusTexts.append(QString::fromUtf16(reinterpret_cast<const char16_t*>(message->m_wParam)));
    }
    // Every custom message is marked handled, including kinds that are not recorded.
    message->m_handled = true;
    return true;
}

void UseFakeEngineScript(const QTemporaryDir& dir, const QStringList& lines)
{
    const QString path = dir.filePath(QStringLiteral("engine-script.txt"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(lines.join(QLatin1Char('\n')).toUtf8());
    // Lines are joined by '\n' with no trailing newline. The variable is set for the whole
    // process.
    qputenv("QUORLIN_FAKE_ENGINE_SCRIPT", path.toLocal8Bit());
}

QList<CEngineFrame> ReadEngineLog(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    CEngineFrameReader reader;
    reader.Append(file.readAll());
    QList<CEngineFrame> frames;
    CEngineFrame frame;
    // Frames are collected until the reader returns anything other than Frame.
    while (reader.Next(frame) == CEngineFrameReader::Result::Frame)
        frames.append(frame);
    return frames;
}

QByteArray Utf16Le(const QString& text)
{
    // In one piece: some tests pass texts of tens of megabytes.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    char* out = bytes.data();
    // Each UTF-16 unit becomes its low byte, then its high byte. A character outside the BMP gives
    // two units, so four bytes.
    for (const QChar c : text) {
        *out++ = static_cast<char>(c.unicode() & 0xFF);
        *out++ = static_cast<char>(c.unicode() >> 8);
    }
    return bytes;
}

QString WriteTestFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // Returns an empty path for an invalid dir, a failed open or a short write.
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}
