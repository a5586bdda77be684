// A scripted stand-in for the conversion engine, for tests of the link and of
// save runs. The script (a file named by QUORLIN_FAKE_ENGINE_SCRIPT) says how
// it behaves; without one it answers every record with 1.
//
//   ready-delay MS       wait before the ready record
//   no-ready             never send the ready record
//   wrong-title          send a ready record with another title
//   log PATH             append every record received, framed, to PATH
//   close-ignore         answer the close record but keep running
//   close-answer N       answer the close record with N (default 1)
//   convert-delay MS     wait before handling each conversion record
//   convert-output       write each conversion record's output file (its
//                        item's subject and a line end) before its reply
//   die-at-convert N     end at once on the Nth conversion record
//   die-after-convert N  end right after answering the Nth conversion record
//   fail-subject TEXT    report an item whose subject holds TEXT not
//                        converted ("OUTPUT|Failed on purpose"), answer 0
//   die-subject TEXT     end at once on the conversion of an item whose
//                        subject holds TEXT
//   sleep-subject MS TEXT  take MS longer over an item whose subject holds TEXT
//   hang-subject TEXT    never answer for an item whose subject holds TEXT,
//                        nor anything after it
// The item's subject is read from the info file in the folder the second
// argument names (else the program temp folder), or beside the item for a
// PST item sent in a folder of its own, as the engine reads it.
//   reply STEP; STEP...  what to do for the next record (one line each, in
//                        order; records past the last line get "answer 1"):
//                        size N | strings NAME|TEXT | answer N | sleep MS |
//                        die | bogus | created (of an open record: makes
//                        its PST, numbered "(1)"... when the name is taken,
//                        as 512 zero bytes, and reports it created) |
//                        unwritten N TEXT (after created: when the PST made
//                        has number N or higher, 0 for none, reports it
//                        not written, with TEXT, and answers 0, as an
//                        engine that could not write the file's start)
#include "engine/ItemInfoFile.h"
#include "platform/EngineFrames.h"
#include "platform/WorkFolders.h"
#include "store/EngineRecords.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

struct Script
{
    int readyDelayMs = 0;
    bool noReady = false;
    bool wrongTitle = false;
    bool closeIgnore = false;
    uint32_t closeAnswer = 1;
    unsigned long convertDelayMs = 0;
    bool convertOutput = false;
    int dieAtConvert = 0;
    int dieAfterConvert = 0;
    QString failSubject;
    QString dieSubject;
    QString sleepSubject;
    unsigned long sleepSubjectMs = 0;
    QString hangSubject;
    QString logPath;
    QStringList replies;
};

Script ReadScript()
{
    Script script;
    QFile file(qEnvironmentVariable("QUORLIN_FAKE_ENGINE_SCRIPT"));
    if (!file.open(QIODevice::ReadOnly))
        return script;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const QString word = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        if (word == QLatin1String("ready-delay"))
            script.readyDelayMs = rest.toInt();
        else if (word == QLatin1String("no-ready"))
            script.noReady = true;
        else if (word == QLatin1String("wrong-title"))
            script.wrongTitle = true;
        else if (word == QLatin1String("close-ignore"))
            script.closeIgnore = true;
        else if (word == QLatin1String("close-answer"))
            script.closeAnswer = rest.toUInt();
        else if (word == QLatin1String("convert-delay"))
            script.convertDelayMs = rest.toULong();
        else if (word == QLatin1String("convert-output"))
            script.convertOutput = true;
        else if (word == QLatin1String("die-at-convert"))
            script.dieAtConvert = rest.toInt();
        else if (word == QLatin1String("die-after-convert"))
            script.dieAfterConvert = rest.toInt();
        else if (word == QLatin1String("fail-subject"))
            script.failSubject = rest;
        else if (word == QLatin1String("die-subject"))
            script.dieSubject = rest;
        else if (word == QLatin1String("sleep-subject")) {
            script.sleepSubjectMs = rest.section(QLatin1Char(' '), 0, 0).toULong();
            script.sleepSubject = rest.section(QLatin1Char(' '), 1);
        } else if (word == QLatin1String("hang-subject"))
            script.hangSubject = rest;
        else if (word == QLatin1String("log"))
            script.logPath = rest;
        else if (word == QLatin1String("reply"))
            script.replies.append(rest);
    }
    return script;
}

void Send(uint32_t kind, const QByteArray& payload)
{
    const QByteArray frame = MakeEngineFrame(kind, payload);
    qsizetype done = 0;
    while (done < frame.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, frame.constData() + done, static_cast<size_t>(frame.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::_Exit(1);
        done += n;
    }
}

QByteArray Utf16(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// The subject in the info file of the item being converted; empty for none.
QString ItemSubject(const QString& infoFolder)
{
    QFile file(QDir(infoFolder).filePath(kItemInfoFileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    const QString marker = QStringLiteral("<SUBJECT>");
    const qsizetype start = text.indexOf(marker);
    if (start < 0)
        return {};
    const qsizetype end = text.indexOf(QStringLiteral("\r\n"), start);
    return text.mid(start + marker.size(), end < 0 ? -1 : end - start - marker.size());
}

// The PST made last by "created": its path and number.
struct CreatedPst
{
    QString path;
    int number = -1;
};

// The PST an open record names, made as an unfinished one looks: no header yet.
CreatedPst CreatePst(const CEngineFrame& frame)
{
    EngineOpenPstRecord open;
    if (frame.kind != ENGINE_CMD_OPEN_PST || !ParseOpenPstRecord(frame.payload, open))
        return {};
    const qsizetype dot = open.pstName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? open.pstName : open.pstName.left(dot);
    const QString extension = dot < 0 ? QString() : open.pstName.mid(dot);
    for (int number = 0; number < 100; ++number) {
        const QString path = open.outputFolder + (number == 0 ? open.pstName
                                                              : stem + QStringLiteral("(%1)").arg(number) + extension);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            continue;
        file.write(QByteArray(512, 0));
        file.close();
        Send(ENGINE_REPORT_STRINGS, BuildStringsReport(path, kPstCreatedText));
        return {path, number};
    }
    return {};
}

void RunReply(const QString& reply, const CEngineFrame& frame)
{
    bool answered = false;
    CreatedPst created;
    for (const QString& rawStep : reply.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString step = rawStep.trimmed();
        const QString word = step.section(QLatin1Char(' '), 0, 0);
        const QString rest = step.section(QLatin1Char(' '), 1);
        if (word == QLatin1String("size")) {
            Send(ENGINE_REPORT_SIZE, BuildSizeReport(rest.toLongLong()));
        } else if (word == QLatin1String("strings")) {
            Send(ENGINE_REPORT_STRINGS, BuildStringsReport(rest.section(QLatin1Char('|'), 0, 0),
                                                           rest.section(QLatin1Char('|'), 1)));
        } else if (word == QLatin1String("answer")) {
            Send(ENGINE_ANSWER, BuildAnswer(rest.toUInt()));
            answered = true;
        } else if (word == QLatin1String("sleep")) {
            QThread::msleep(rest.toULong());
        } else if (word == QLatin1String("die")) {
            std::_Exit(3);
        } else if (word == QLatin1String("bogus")) {
            Send(99, QByteArray(4, 0));
        } else if (word == QLatin1String("created")) {
            created = CreatePst(frame);
        } else if (word == QLatin1String("unwritten")) {
            if (created.number >= 0 && created.number >= rest.section(QLatin1Char(' '), 0, 0).toInt()) {
                Send(ENGINE_REPORT_STRINGS, BuildStringsReport(created.path, rest.section(QLatin1Char(' '), 1)));
                Send(ENGINE_ANSWER, BuildAnswer(0));
                answered = true;
            }
        }
    }
    if (!answered)
        Send(ENGINE_ANSWER, BuildAnswer(1));
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const Script script = ReadScript();
    const QString title = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString infoFolder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : GetProgramTempFolder();
    if (script.readyDelayMs > 0)
        QThread::msleep(static_cast<unsigned long>(script.readyDelayMs));
    if (!script.noReady)
        Send(ENGINE_READY, Utf16(script.wrongTitle ? title + QLatin1Char('x') : title));
    QFile log(script.logPath);
    if (!script.logPath.isEmpty())
        log.open(QIODevice::Append);
    CEngineFrameReader reader;
    qsizetype nextReply = 0;
    int converts = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        reader.Append(buffer, n);
        CEngineFrame frame;
        while (reader.Next(frame) == CEngineFrameReader::Result::Frame) {
            if (log.isOpen()) {
                log.write(MakeEngineFrame(frame.kind, frame.payload));
                log.flush();
            }
            if (frame.kind == ENGINE_CMD_CLOSE) {
                Send(ENGINE_ANSWER, BuildAnswer(script.closeAnswer));
                if (!script.closeIgnore)
                    return 0;
                continue;
            }
            if (frame.kind == ENGINE_CMD_CONVERT) {
                if (++converts == script.dieAtConvert)
                    std::_Exit(3);
                QThread::msleep(script.convertDelayMs);
                EngineConvertRecord convert;
                const bool parsed = ParseConvertRecord(frame.payload, convert);
                const QString subject = ItemSubject(
                    parsed && convert.convertCode == kConvertPstFromItemFolder ? convert.sourceFolder : infoFolder);
                if (!script.dieSubject.isEmpty() && subject.contains(script.dieSubject))
                    std::_Exit(3);
                if (!script.sleepSubject.isEmpty() && subject.contains(script.sleepSubject))
                    QThread::msleep(script.sleepSubjectMs);
                // Whatever comes after goes unanswered; the end of the link
                // (our parent gone) still ends it.
                if (!script.hangSubject.isEmpty() && subject.contains(script.hangSubject)) {
                    for (;;) {
                        const ssize_t skipped = ::read(STDIN_FILENO, buffer, sizeof buffer);
                        if (skipped == 0 || (skipped < 0 && errno != EINTR))
                            return 0;
                    }
                }
                if (!script.failSubject.isEmpty() && subject.contains(script.failSubject)) {
                    Send(ENGINE_REPORT_STRINGS,
                         BuildStringsReport(convert.outputPath, QStringLiteral("Failed on purpose")));
                    Send(ENGINE_ANSWER, BuildAnswer(0));
                    continue;
                }
                if (script.convertOutput && parsed && !convert.outputPath.isEmpty()) {
                    QFile output(convert.outputPath);
                    if (output.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                        output.write(subject.toUtf8() + '\n');
                }
            }
            RunReply(nextReply < script.replies.size() ? script.replies[nextReply++] : QString(), frame);
            if (frame.kind == ENGINE_CMD_CONVERT && converts == script.dieAfterConvert)
                std::_Exit(3);
        }
    }
}
