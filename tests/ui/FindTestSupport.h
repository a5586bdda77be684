#pragma once
// Shared by the Find and report tests: a shown frame that opens stores
// through the Select File wizard (single files or queued ones), and the Find
// dialog driven in place of its modal loop.
#include "UiTestSupport.h"
#include "WizardTestSupport.h"

#include "platform/MessageBoxService.h"
#include "platform/TreeCtrl.h"
#include "ui/FindMessageDlg.h"
#include "ui/MainFrame.h"

#include <QPointer>
#include <QUrl>
#include <vector>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

QString FixturePath(const char* relative);

struct CTestMessage;
// Writes a store whose one folder "Inbox" holds the given messages; those
// numbered in deleted are deleted again, left in their blocks.
QString WriteInboxStore(const QString& path, const std::vector<CTestMessage>& messages,
                        const std::vector<uint32_t>& deleted = {});

// Records the addresses the program opens through QDesktopServices while it lives.
class CUrlCatcher : public QObject
{
    Q_OBJECT
public:
    CUrlCatcher();
    ~CUrlCatcher() override;
    QList<QUrl> m_urls;

public slots:
    void Open(const QUrl& url) { m_urls << url; }
};

class FrameWithStores : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    CTreeCtrl& MainTree();
    // Opens one file; a link in a folder named "HOST" lets any store pass the
    // wizard's name check (linkName: its path below that folder, the file's
    // name when empty). Returns the file's root.
    HTREEITEM Open(const QString& file, const QString& linkName = QString());
    // Opens one file and lists its first folder of that name, as a click on
    // it does; returns the folder's item, null when either is not there.
    HTREEITEM OpenAndList(const QString& file, const QString& folder);
    // Queues the files as the wizard's multiple-file choice does; returns the
    // paths the roots carry.
    QStringList Queue(const QStringList& files);
    QString LinkInHost(const QString& file, const QString& name = QString());
    // Runs Find (or a report task, by command) with the dialog handed to
    // drive instead of its modal loop; false when no dialog opened. size,
    // if valid, is the dialog's before it is shown.
    bool RunFind(std::function<void(CFindMessageDlg&)> drive, int command = 0, QSize size = {});

    // The first item of that text below parent (TVI_ROOT: anywhere), depth first.
    static HTREEITEM FindItem(const CTreeCtrl& tree, HTREEITEM parent, const QString& text);
    // Ticks or unticks an item's box as a click on it does.
    static void ClickCheck(CFindMessageDlg& dialog, HTREEITEM item, bool checked);
    static QStringList PreOrderTexts(const CTreeCtrl& tree);
    QString LastBox() const { return m_boxes.m_texts.isEmpty() ? QString() : m_boxes.m_texts.last(); }

    ScratchProfile m_profile{{"Pellurn Info 1ost", "Pellurn Info 2ost", "Pellurn Info 3ost",
                              "Pellurn Info 4ost"}};
    CRecordingMessageBoxService m_boxes;
    std::unique_ptr<QTemporaryDir> m_dir = std::make_unique<QTemporaryDir>();
    QPointer<CMainFrame> m_frame;
};
