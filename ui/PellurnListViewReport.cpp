// The item list's HTML report command.
#include "ui/ListReport.h"
#include "ui/PellurnListView.h"

#include "platform/MessageBoxService.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace {

QString ReportWriteFailedText(const QString& path)
{
    return QStringLiteral("Unable to write the report file ") + path;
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
    const QString folder = BrowseForReportFolder();
    if (folder.isEmpty())
        return;
    QString failedPath;
    const QString path = WriteListReport(folder, BuildListReport(m_itemGrid), failedPath);
    if (path.isEmpty()) {
        AfxMessageBox(ReportWriteFailedText(failedPath));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
