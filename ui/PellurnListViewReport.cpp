// The item list's HTML report command.
#include "ui/ListReport.h"

#include "ui/FrameTexts.h"
#include "ui/PellurnListView.h"

#include "platform/MessageBoxService.h"
#include "platform/widgets/DesktopServices.h"

#include <QDir>
#include <QFileDialog>
#include <QUrl>

namespace {

QString ReportWriteFailedText(const QString& path)
{
    return QStringLiteral("Unable to write the report file ") + path;
}

// The user chose only a folder: the file's name is ours, so it is told
// whenever no program shows the file.
QString ReportNotOpenedText(const QString& path)
{
    return QStringLiteral("The report is saved as\n") + QDir::toNativeSeparators(path)
         + QStringLiteral("\n\n") + QLatin1String(kNoApplicationText);
}

} // namespace

QString CPellurnListView::BrowseForReportFolder()
{
    QString folder = m_runReportFolderChooser
                         ? m_runReportFolderChooser()
                         : QFileDialog::getExistingDirectory(this, kReportFolderTitle, QString(),
                                                             QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return {};
    if (!folder.endsWith('/'))
        folder += '/';
    if (IsOnOpticalDisc(folder)) {
        AfxMessageBox(kReportOnCdText);
        return {};
    }
    return folder;
}

void CPellurnListView::OnListReport()
{
    // The folder chooser waits for the user; inside a running operation it
    // would hold the operation as long as it stayed open.
    if (OperationRunning()) {
        AfxRunMessageBox(kWaitCurrentProcess);
        return;
    }
    const QString folder = BrowseForReportFolder();
    if (folder.isEmpty())
        return;
    QString failedPath;
    const QString path = WriteListReport(folder, BuildListReport(m_itemGrid), failedPath);
    if (path.isEmpty()) {
        AfxMessageBox(ReportWriteFailedText(failedPath));
        return;
    }
    if (!OpenUrl(QUrl::fromLocalFile(path)))
        AfxMessageBox(ReportNotOpenedText(path));
}
