/*
 * Keeps one replaceable folder chooser in a function-local static, defaulting to the platform
 * directory dialog. BrowseSaveFolder uses it to fill a destination edit and the application's save
 * folder.
 */
#include "ui/BrowseSaveFolder.h"

#include "platform/MessageBoxService.h"
#include "ui/MainFrame.h"
#include "ui/MarrowbyApp.h"

#include <QFileDialog>
#include <QLineEdit>

namespace {

QString ChooseWithDialog(QWidget* owner, const QString& title)
{
    return QFileDialog::getExistingDirectory(owner, title);
}

SaveFolderChooser& Chooser()
{
    static SaveFolderChooser chooser = ChooseWithDialog;
    return chooser;
}

} // namespace

// Returns the old chooser so a caller can put it back with a second call.
SaveFolderChooser SetSaveFolderChooser(SaveFolderChooser chooser)
{
    SaveFolderChooser previous = Chooser();
    Chooser() = chooser ? std::move(chooser) : SaveFolderChooser(ChooseWithDialog);
    return previous;
}

bool IsNetworkPath(const QString& folder)
{
    return folder.startsWith(QLatin1String("//")) || folder.startsWith(QLatin1String("\\\\"));
}

// The folder goes into the edit before the network check and is cleared again with the warning, so
// a refused path leaves an empty edit and the save folder unchanged. Cancel leaves both untouched.
void BrowseSaveFolder(QWidget* owner, QLineEdit* destination)
{
    const QString folder = Chooser()(owner, QString::fromLatin1(kSaveFolderTitle));
    if (folder.isEmpty())
        return;
    destination->setText(folder);
    if (IsNetworkPath(folder)) {
        AfxMessageBox(QString::fromLatin1(kNetworkPathText));
        destination->clear();
        return;
    }
    if (CMarrowbyApp* app = CMarrowbyApp::Get())
        app->m_strSaveFolder = folder;
}
