/*
 * Reads the argument file into a CPdfArguments and runs Ghostscript on the job file named after
 * the result, then turns the finished process into a failure text. A caller reads the arguments
 * first, passes PrintJobPath(result) to StartGhostscript as the job, waits for the process itself,
 * and only then asks GhostscriptFailure, which reads the exit status and the merged output.
 */
#include "export/GhostscriptPass.h"

#include "export/PdfOutput.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString kJobSuffix = QStringLiteral(".job");
// The line that named the program to Ghostscript's library; not an option.
constexpr int kLibraryNameLine = 2;
// Ghostscript 10.00's new PDF interpreter drops the Unicode text of the CID
// fonts Qt writes (Cyrillic, Greek, the euro sign); the older interpreter
// keeps it, and later versions ignore the switch.
const QString kPdfInterpreterOption = QStringLiteral("-dNEWPDF=false");

} // namespace

bool ReadPdfArguments(const QString& path, CPdfArguments& arguments, QString& reason)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("No argument file: ") + path;
        return false;
    }
    // Stripping a trailing CR makes a CR LF file split into the same lines as an LF file.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // Rejecting a short file guarantees that every index the loop below reads exists.
    if (lines.size() < kPdfArgumentLines) {
        reason = QStringLiteral("The argument file is incomplete.");
        return false;
    }
    arguments.program = lines[0];
    arguments.options.clear();
    for (int n = kLibraryNameLine; n < kPdfArgumentLines; ++n) {
        if (!lines[n].isEmpty())
            arguments.options << lines[n];
    }
    // The result is taken before the program is checked, but a false return leaves arguments only
    // partly filled either way.
    arguments.result = OutputFileFromArgument(lines[kPdfOutputFileLine - 1]);
    const QFileInfo program(arguments.program);
    if (!program.isAbsolute() || !program.isFile() || !program.isExecutable()) {
        reason = QStringLiteral("The argument file names no Ghostscript.");
        return false;
    }
    if (arguments.result.isEmpty() || !QFileInfo(arguments.result).isAbsolute()) {
        reason = QStringLiteral("The argument file names no output file.");
        return false;
    }
    return true;
}

QString PrintJobPath(const QString& result)
{
    return result + kJobSuffix;
}

bool StartGhostscript(QProcess& gs, const CPdfArguments& arguments, const QString& jobPath, const QString& workFolder,
                      QString& reason)
{
    QStringList options = arguments.options;
    // Options must come before the input ("-"), which ends the list.
    const qsizetype input = options.lastIndexOf(QStringLiteral("-"));
    // With options ["-sDEVICE=pdfwrite", "-"], lastIndexOf gives 1 and the list becomes
    // ["-sDEVICE=pdfwrite", "-dNEWPDF=false", "-"]; with no "-", the switch is appended at the
    // end.
    options.insert(input < 0 ? options.size() : input, kPdfInterpreterOption);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // TMPDIR and the working directory both point at workFolder, so Ghostscript's temporary files
    // land there.
    environment.insert(QStringLiteral("TMPDIR"), workFolder);
    gs.setProcessEnvironment(environment);
    gs.setWorkingDirectory(workFolder);
    // The job file is fed as standard input, which the "-" input argument reads.
    gs.setStandardInputFile(jobPath);
    gs.setProcessChannelMode(QProcess::MergedChannels);
    gs.start(arguments.program, options);
    if (!gs.waitForStarted()) {
        reason = QStringLiteral("Ghostscript cannot be started: ") + gs.errorString();
        return false;
    }
    return true;
}

QString GhostscriptFailure(QProcess& gs)
{
    // Only a normal exit with code 0 counts as success; a crash fails even when its code is 0.
    if (gs.exitStatus() == QProcess::NormalExit && gs.exitCode() == 0)
        return {};
    const QString output = QString::fromLocal8Bit(gs.readAll()).trimmed();
    // Stdout and stderr were merged at start, so this is all the output left unread; only its last
    // 2000 characters are kept.
    return QStringLiteral("Ghostscript failed (exit code %1): %2").arg(gs.exitCode()).arg(output.right(2000));
}
