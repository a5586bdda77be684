#pragma once
// Shared by the wizard tests: the application profile (kept in the test
// configuration folder of UiTestApp), emptied of the wizard's sections before
// and after each test.
#include "UiTestSupport.h"
#include "platform/MessageBoxService.h"
#include "ui/DravoPropSheet.h"
#include "ui/DravoSelectEDBFileDlg.h"
#include "ui/FrameTexts.h"
#include "ui/HistoryCombo.h"
#include "ui/MainFrame.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QRadioButton>
#include <QSettings>
#include <QStringList>

#include <functional>

class ScratchProfile
{
public:
    explicit ScratchProfile(QStringList sections) : m_sections(std::move(sections))
    {
        UiTestApp();
        Clear();
    }
    ~ScratchProfile() { Clear(); }

    QString Read(const QString& key) const { return Profile().value(key).toString(); }
    bool Has(const QString& key) const { return Profile().contains(key); }
    void Write(const QString& key, const QString& value) { Profile().setValue(key, value); }

private:
    static QSettings Profile()
    {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, kRegistryKey, kProfileName);
    }
    void Clear()
    {
        QSettings profile = Profile();
        for (const QString& section : m_sections)
            profile.remove(section);
    }

    QStringList m_sections;
};

// The frame's next Select File runs fill on the real first page instead of a
// modal loop, and finishes when Next reaches the last page.
inline void OnNextSelectFileWizard(CMainFrame& frame, std::function<void(CDravoSelectEDBFileDlg& page)> fill)
{
    frame.m_runSelectFileWizard = [fill](CDravoPropSheet& sheet) {
        auto* page = qobject_cast<CDravoSelectEDBFileDlg*>(sheet.page(0));
        sheet.show();
        fill(*page);
        sheet.next();
        if (sheet.currentId() != 1)
            return int(IDCANCEL);
        sheet.accept();
        return CDravoPropSheet::ID_WIZFINISH;
    };
}

inline void FillSingleFile(CDravoSelectEDBFileDlg& page, const QString& source, const QString& temp)
{
    page.findChild<CHistoryCombo*>("sourcePath")->setEditText(source);
    page.findChild<CHistoryCombo*>("tempPath")->setEditText(temp);
}

inline void FillMultipleFiles(CDravoSelectEDBFileDlg& page, const QStringList& files, const QString& temp)
{
    page.findChild<QRadioButton*>("multipleFiles")->click();
    page.AddFiles(files);
    page.findChild<CHistoryCombo*>("tempPath")->setEditText(temp);
}

// What an open-file chooser lists in folder once its filter has been applied:
// the dialog is shown without a modal loop and read while it fills.
inline QStringList ListedByChooser(QFileDialog& dialog, const QString& folder, const QString& awaited)
{
    dialog.setDirectory(folder);
    dialog.show();
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!model)
        return {};
    QStringList names;
    const QDeadlineTimer deadline(5000);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        names.clear();
        const QModelIndex root = model->index(folder);
        for (int row = 0; row < model->rowCount(root); ++row) {
            // A name the filter refuses may be shown greyed out instead of hidden.
            const QModelIndex index = model->index(row, 0, root);
            if (model->flags(index) & Qt::ItemIsEnabled)
                names << index.data().toString();
        }
    } while (!names.contains(awaited) && !deadline.hasExpired());
    return names;
}
