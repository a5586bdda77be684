/*
 * Tests application start-up and exit through CMarrowbyApp. The single-instance lock refuses a
 * second instance with a message and no frame. A first instance builds a maximised frame, reads
 * four recent files and the property-name dictionary, and posts the file-selection wizard. Opened
 * attachments left behind are removed both at start and at exit. The fixture points
 * XDG_RUNTIME_DIR at a temporary folder for each test and restores it afterwards, along with the
 * application name that a successful start changes.
 */
#include "UiTestSupport.h"

#include "ui/DravoPropSheet.h"
#include "ui/MainFrame.h"
#include "ui/MarrowbyApp.h"

#include "platform/InstanceLock.h"
#include "platform/MessageBoxService.h"
#include "platform/Settings.h"
#include "platform/WorkFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class StartUpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UiTestApp();
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        // Each test gets its own runtime folder, so anything start-up places there stays per test.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
        // A successful InitInstance renames the application to Quorlin; this restores the name
        // other tests run under.
        QCoreApplication::setApplicationName("ui_tests");
    }

    QTemporaryDir m_runtime;
    QByteArray m_oldRuntime;
    CRecordingMessageBoxService m_boxes;
};

} // namespace

TEST_F(StartUpTest, SecondInstanceIsRefusedWithItsTextAndGetsNoWindow)
{
    CInstanceLock running("Global\\{start-up test}");
    // Two locks with one name: the second sees the first and reports AlreadyExists.
    CInstanceLock second("Global\\{start-up test}");
    ASSERT_TRUE(second.AlreadyExists());
    CMarrowbyApp app(second);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(m_boxes.m_texts, QStringList({"Another instance of program is running"}));
    EXPECT_EQ(m_boxes.m_captions, QStringList({"Vandrel"}));
    EXPECT_EQ(app.GetMainFrame(), nullptr);
}

TEST_F(StartUpTest, FirstInstanceShowsTheMaximisedFrameWithFourRecentFiles)
{
    {
        // The inner scope ends the profile writer before the app is built.
        CProfileSettings profile("Vandrel VIEWER12p", "Morvent");
        // Five entries are written, but only the first four are expected back, in order.
        for (int n = 1; n <= 5; ++n)
            profile.WriteProfileString("Recent File List", QString("File%1").arg(n), QString("/s/%1.ost").arg(n));
    }
    CInstanceLock lock("Global\\{start-up test}");
    ASSERT_FALSE(lock.AlreadyExists());
    CMarrowbyApp app(lock);
    EXPECT_EQ(CMarrowbyApp::Get(), &app);
    // The count is taken before InitInstance to show that the dictionary grows.
    const size_t namesAtConstruction = app.GetPropNames().GetCount();
    EXPECT_GT(namesAtConstruction, 0u);
    ASSERT_TRUE(app.InitInstance());
    // InitInstance and the frame register the rest of the dictionary.
    EXPECT_GT(app.GetPropNames().GetCount(), namesAtConstruction);
    EXPECT_EQ(app.GetPropertyName(0x0037), "PR_SUBJECT");
    EXPECT_EQ(app.GetPropertyName(0x8C70), "PR_EMS_AB_ADC_GLOBAL_NAMES");  // registered by the frame
    // An unknown tag comes back as its hex text.
    EXPECT_EQ(app.GetPropertyName(0xFFFF0000u), "0xFFFF0000");
    EXPECT_TRUE(m_boxes.m_texts.isEmpty());
    EXPECT_EQ(QCoreApplication::applicationName(), "Quorlin");
    ASSERT_NE(app.GetMainFrame(), nullptr);
    EXPECT_TRUE(app.GetMainFrame()->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(app.GetRecentFiles(), QStringList({"/s/1.ost", "/s/2.ost", "/s/3.ost", "/s/4.ost"}));
    QString wizardCaption;
    // The hook is set after InitInstance but before events run, because the wizard is shown from a
    // posted message.
    app.GetMainFrame()->m_runSelectFileWizard = [&wizardCaption](CDravoPropSheet& sheet) {
        wizardCaption = sheet.windowTitle();
        return int(IDCANCEL);
    };
    FlushEvents();  // the posted WMU_SELECT_FILE shows the wizard, and no message
    EXPECT_EQ(wizardCaption, "Recovery selection Wizard");
    EXPECT_TRUE(m_boxes.m_texts.isEmpty());
}

// The attachments opened in a run stay until the program ends; what a run
// that ended without its exit left behind goes at the next start. A second
// instance, refused, leaves the running one's files alone. Links in the
// folder go without their targets being touched.
TEST_F(StartUpTest, OpenedAttachmentsGoAtTheNextStartAndAtExit)
{
    QTemporaryDir outside;
    const QString kept = outside.filePath("kept.txt");
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::WriteOnly) && keptFile.write("kept") == 4);
    keptFile.close();
    const QString opened = GetOpenedFilesFolder();
    ASSERT_FALSE(opened.isEmpty());
    // Makes a subfolder holding a file and a link to an outside file, and a link to the outside
    // folder directly in the opened-files folder; that gives two top-level entries.
    auto leaveFiles = [&] {
        const QString own = MakeOwnSubfolder(opened);
        ASSERT_FALSE(own.isEmpty());
        QFile file(own + "report.pdf");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("%PDF") == 4);
        ASSERT_TRUE(QFile::link(kept, own + "link.txt"));
        ASSERT_TRUE(QFile::link(outside.path(), opened + "folder-link"));
    };
    auto entries = [&] { return QDir(opened).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System); };

    leaveFiles();
    {
        CInstanceLock running("Global\\{start-up test}");
        CInstanceLock second("Global\\{start-up test}");
        CMarrowbyApp refused(second);
        EXPECT_FALSE(refused.InitInstance());
        // The refused instance removes nothing: both entries remain.
        EXPECT_EQ(entries().size(), 2);
    }
    CInstanceLock lock("Global\\{start-up test}");
    CMarrowbyApp app(lock);
    ASSERT_TRUE(app.InitInstance());
    app.GetMainFrame()->m_runSelectFileWizard = [](CDravoPropSheet&) { return int(IDCANCEL); };
    // The first instance's start clears what the earlier run left.
    EXPECT_EQ(entries(), QStringList());
    leaveFiles();
    ASSERT_EQ(entries().size(), 2);
    // ExitInstance clears this run's entries too, while the folder itself stays.
    app.ExitInstance();
    EXPECT_EQ(entries(), QStringList());
    EXPECT_EQ(GetOpenedFilesFolder(), opened);
    QFile stillKept(kept);
    ASSERT_TRUE(stillKept.open(QIODevice::ReadOnly));
    // Reading kept.txt back shows that removing the links neither removed nor emptied their
    // target.
    EXPECT_EQ(stillKept.readAll(), QByteArray("kept"));
    FlushEvents();
}
