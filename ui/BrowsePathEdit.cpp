/*
 * Lets a line edit fill itself from a folder chooser or an open-file chooser. The file chooser
 * uses the stored filter after converting it from the pipe-separated form into Qt's ";;" form.
 */
#include "ui/BrowsePathEdit.h"

#include <QFileDialog>

namespace {

// Typed names without an extension get this one, whatever the filter offers.
constexpr char kDefaultSuffix[] = "ost";

} // namespace

CBrowsePathEdit::CBrowsePathEdit(QWidget* parent) : QLineEdit(parent)
{
}

void CBrowsePathEdit::SetFilter(const QString& filter)
{
    m_strFilter = filter;
}

// Walks name and pattern pairs and stops at the first empty name, which the trailing "||" gives;
// semicolons between patterns become spaces. Example: "Store(*.ost)|*.ost;*.pst||" gives
// "Store(*.ost) (*.ost *.pst)".
QString CBrowsePathEdit::ToDialogFilter(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString patterns = parts[i + 1];
        entries << parts[i] + " (" + patterns.replace(';', ' ') + ")";
    }
    return entries.join(";;");
}

void CBrowsePathEdit::BrowseForFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, "Select the Location");
    if (!folder.isEmpty())
        setText(folder);
}

void CBrowsePathEdit::BrowseForFile()
{
    // Owned by the edit's window, so that it opens centred over it.
    QFileDialog dialog(this, "Open", QString(), ToDialogFilter(m_strFilter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile lets the user accept a name that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(kDefaultSuffix);
    // When the hook is set it replaces the modal exec, so the result can be given without a user.
    const int result = m_runFileDialog ? m_runFileDialog(dialog) : dialog.exec();
    if (result == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        setText(dialog.selectedFiles().first());
}
