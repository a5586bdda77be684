#include "printhtml/PrintJob.h"

#include "export/PdfOutput.h"
#include "export/PrintHtmlExternal.h"
#include "properties/PreviewPage.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>

namespace {

// Below the caller's own limit, so a stuck Ghostscript is ended by us and
// not left running when the caller gives up on the stand-in.
constexpr int kGhostscriptLimitMs = 100000;
constexpr int kJobResolution = 300;
const QString kJobSuffix = QStringLiteral(".job");
// The line that named the program to Ghostscript's library; not an option.
constexpr int kLibraryNameLine = 2;
// Ghostscript 10.00's new PDF interpreter drops the Unicode text of the CID
// fonts Qt writes (Cyrillic, Greek, the euro sign); the older interpreter
// keeps it, and later versions ignore the switch.
const QString kPdfInterpreterOption = QStringLiteral("-dNEWPDF=false");

// A document that loads only what its page carries: the MHT's own parts and
// data: images, never a file or a remote address the page names.
class CPageDocument : public QTextDocument
{
public:
    explicit CPageDocument(const CPreviewPage& page) : m_page(page) {}

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        if (type != QTextDocument::ImageResource)
            return {};
        QImage image;
        if (!image.loadFromData(m_page.Resource(name)))
            return {};
        return image;
    }

private:
    const CPreviewPage& m_page;
};

// Whether the document gives an image for name, asked as Qt's image handler
// asks when it lays the image out.
bool IsCarriedImage(QTextDocument& text, QString name)
{
    if (name.startsWith(QLatin1String(":/")))
        name.prepend(QLatin1String("qrc"));
    const QVariant data = text.resource(QTextDocument::ImageResource, QUrl(name));
    return data.userType() == QMetaType::QImage && !qvariant_cast<QImage>(data).isNull();
}

// Qt's image handler loads an image's name as a file when the document gives
// no image for it: such images are taken out before anything is laid out, so
// a mail never prints a file of the user's.
void DropImagesNotCarried(QTextDocument& text)
{
    QList<QPair<int, int>> spans;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat() && !IsCarriedImage(text, format.toImageFormat().name()))
                spans.append({fragment.position(), fragment.length()});
        }
    }
    QTextCursor cursor(&text);
    for (auto span = spans.crbegin(); span != spans.crend(); ++span) {
        cursor.setPosition(span->first);
        cursor.setPosition(span->first + span->second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

} // namespace

bool ReadPdfArguments(const QString& path, CPdfArguments& arguments, QString& reason)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("No argument file: ") + path;
        return false;
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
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

bool RenderPdfJob(const QString& document, const QString& jobPath, QString& reason)
{
    const CPreviewPage page = LoadPreviewFile(document);
    if (page.kind == CPreviewPage::Kind::Empty) {
        reason = QStringLiteral("The document holds no page to print: ") + document;
        return false;
    }
    CPageDocument text(page);
    if (page.kind == CPreviewPage::Kind::Html) {
        text.setHtml(page.text);
        DropImagesNotCarried(text);
    } else
        text.setPlainText(page.text);
    {
        QPdfWriter writer(jobPath);
        writer.setResolution(kJobResolution);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        writer.setCreator(QStringLiteral("printhtml"));
        text.print(&writer);
    }
    if (QFileInfo(jobPath).size() <= 0) {
        reason = QStringLiteral("The document gave no print job.");
        return false;
    }
    return true;
}

bool RunGhostscript(const CPdfArguments& arguments, const QString& jobPath, const QString& workFolder,
                    QString& reason)
{
    QStringList options = arguments.options;
    // Options must come before the input ("-"), which ends the list.
    const qsizetype input = options.lastIndexOf(QStringLiteral("-"));
    options.insert(input < 0 ? options.size() : input, kPdfInterpreterOption);
    QProcess gs;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), workFolder);
    gs.setProcessEnvironment(environment);
    gs.setWorkingDirectory(workFolder);
    gs.setStandardInputFile(jobPath);
    gs.setProcessChannelMode(QProcess::MergedChannels);
    gs.start(arguments.program, options);
    if (!gs.waitForStarted()) {
        reason = QStringLiteral("Ghostscript cannot be started: ") + gs.errorString();
        return false;
    }
    if (!gs.waitForFinished(kGhostscriptLimitMs)) {
        gs.kill();
        gs.waitForFinished();
        reason = QStringLiteral("Ghostscript did not finish in time.");
        return false;
    }
    if (gs.exitStatus() != QProcess::NormalExit || gs.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(gs.readAll()).trimmed();
        reason = QStringLiteral("Ghostscript failed (exit code %1): %2").arg(gs.exitCode()).arg(output.right(2000));
        return false;
    }
    return true;
}

int RunPrintHtml(const QStringList& arguments)
{
    QString reason;
    auto fail = [&reason]() {
        std::fprintf(stderr, "%s\n", reason.toUtf8().constData());
        return 1;
    };
    if (arguments.size() != 1 || !arguments[0].startsWith(kPrintFileMarker)) {
        reason = QStringLiteral("Usage: printhtml \"") + kPrintFileMarker + QStringLiteral("<document>\"");
        return fail();
    }
    const QString document = arguments[0].mid(kPrintFileMarker.size());
    CPdfArguments pdf;
    if (!ReadPdfArguments(GetPdfArgsPath(), pdf, reason))
        return fail();
    const QString workFolder = GetFolderOfPath(pdf.result);
    const QString job = pdf.result + kJobSuffix;
    QFile::remove(pdf.result);
    const bool printed = RenderPdfJob(document, job, reason) && RunGhostscript(pdf, job, workFolder, reason);
    QFile::remove(job);
    if (printed && QFileInfo(pdf.result).size() > 0)
        return 0;
    QFile::remove(pdf.result);
    if (printed)
        reason = QStringLiteral("Ghostscript wrote no PDF.");
    return fail();
}
