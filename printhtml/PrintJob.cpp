#include "printhtml/PrintJob.h"

#include "export/PdfOutput.h"
#include "export/PrintHtmlExternal.h"
#include "export/PrintHtmlServer.h"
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
#include <iostream>
#include <string>

namespace {

// Below the caller's own limit, so a stuck Ghostscript is ended by us and
// not left running when the caller gives up on the stand-in.
constexpr int kGhostscriptLimitMs = 100000;
constexpr int kJobResolution = 300;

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
    QProcess gs;
    if (!StartGhostscript(gs, arguments, jobPath, workFolder, reason))
        return false;
    if (!gs.waitForFinished(kGhostscriptLimitMs)) {
        gs.kill();
        gs.waitForFinished();
        reason = QStringLiteral("Ghostscript did not finish in time.");
        return false;
    }
    reason = GhostscriptFailure(gs);
    return reason.isEmpty();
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
    const QString job = PrintJobPath(pdf.result);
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

int RunPrintServer()
{
    std::string line;
    // One job a line until the caller closes the input at the end of its run.
    while (std::getline(std::cin, line)) {
        QString document;
        QString job;
        QString reason;
        bool rendered = ParsePrintJobLine(QByteArray::fromStdString(line), document, job);
        if (!rendered) {
            reason = QStringLiteral("The printing program was given no job it can read.");
        } else {
            QFile::remove(job);
            rendered = RenderPdfJob(document, job, reason);
            if (!rendered)
                QFile::remove(job);
        }
        const QByteArray answer = FormatPrintAnswer(rendered, reason);
        if (std::fwrite(answer.constData(), 1, static_cast<size_t>(answer.size()), stdout) != static_cast<size_t>(answer.size())
            || std::fflush(stdout) != 0)
            return 1;
    }
    return 0;
}
