// The conversion engine program. Started by the program with its title
// ("<GUID>" and a fresh GUID) and, for an engine of its own (a compose
// worker's), the folder where it finds each item's info file and property
// dump (else the program temp folder); it answers with a ready record that
// repeats the title, then handles one record at a time from stdin until the
// close record or end-of-file. Its log goes to stderr.
#include "engine/ConversionEngine.h"
#include "platform/FullDisk.h"
#include "store/EngineLink.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void WriteAll(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        // The program is gone: nobody reads what we would make.
        if (n <= 0)
            std::_Exit(1);
        data += n;
        left -= n;
    }
}

// The frames one record makes (its reports, then its answer) leave in one
// write once the record is handled: one wake-up of the program per item.
QByteArray& Outgoing()
{
    static QByteArray frames;
    return frames;
}

void Send(uint32_t kind, const QByteArray& payload)
{
    Outgoing() += MakeEngineFrame(kind, payload);
}

void SendOutgoing()
{
    WriteAll(Outgoing());
    Outgoing().clear();
}

QByteArray Utf16Bytes(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    IgnoreFileSizeSignal();
    // The engine is the program's alone and ends with it: one killed in the
    // middle of a long item would otherwise go on converting for nobody, as
    // it reads the link only between records. The signal comes when the
    // thread that started us ends; the program keeps that thread until its
    // engine has ended. A parent gone before the signal was set is seen
    // here, or else by the first write to the link.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        return 1;
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2 || arguments.size() > 3 || !arguments[1].startsWith(kEngineTitleMarker)) {
        std::fprintf(stderr, "tarvik-outlook-engine: started by the program only\n");
        return 2;
    }
    Send(ENGINE_READY, Utf16Bytes(arguments[1]));
    SendOutgoing();
    CConversionEngine engine(&Send);
    if (arguments.size() == 3)
        engine.m_strInfoFolder = arguments[2];
    CEngineFrameReader reader;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // End of input: the program ended without closing us. What is not
        // finished stays unfinished rather than looking complete.
        if (n <= 0)
            return 1;
        reader.Append(buffer.data(), n);
        CEngineFrame frame;
        for (;;) {
            const CEngineFrameReader::Result result = reader.Next(frame);
            if (result == CEngineFrameReader::Result::NeedMore)
                break;
            if (result == CEngineFrameReader::Result::Broken) {
                std::fprintf(stderr, "tarvik-outlook-engine: the record stream is damaged\n");
                return 1;
            }
            const bool goOn = engine.HandleRecord(frame);
            SendOutgoing();
            if (!goOn)
                return 0;
        }
    }
}
