/*
 * Tests Windows-style messaging and process services built on Qt: SendMessage and PostMessage
 * delivered through a CMessageMap inside a QObject's event handler, AfxMessageBox routed to a
 * recording service, an instance lock by name held through a file in the runtime folder, and
 * profile settings kept in an INI file. Tests that touch environment variables or QSettings paths
 * point them at temporary folders first.
 */
#include "platform/InstanceLock.h"
#include "platform/MessageBoxService.h"
#include "platform/MessageMap.h"
#include "platform/Settings.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <vector>

namespace {

// Creates one QCoreApplication for the whole run, which posted events need, and only when none
// exists yet; the static locals keep argc and argv alive as QCoreApplication requires, and the
// result is null if another instance was already there.
QCoreApplication* CoreApp()
{
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app;
}

struct Received
{
    unsigned message;
    WPARAM wParam;
    LPARAM lParam;
};

class CRecordingReceiver : public QObject
{
public:
    CRecordingReceiver()
    {
        for (unsigned id : {WMU_SELECT_FILE, WMU_CANCEL_REQUEST, WMU_ITEM_SELECTED})
            m_map.Add(id, [this, id](WPARAM w, LPARAM l) {
                m_received.push_back({id, w, l});
                return LRESULT(id + 1);
            });
    }
    // An event the map dispatches ends here; any other goes on to QObject's own handling.
    bool event(QEvent* e) override { return m_map.Dispatch(e) || QObject::event(e); }

    CMessageMap m_map;
    std::vector<Received> m_received;
};

} // namespace

TEST(WindowMessages, SendRunsTheHandlerAtOncePostWaitsForTheQueueInOrder)
{
    CoreApp();
    CRecordingReceiver receiver;
    EXPECT_EQ(SendMessage(&receiver, WMU_CANCEL_REQUEST, 7, -3), LRESULT(WMU_CANCEL_REQUEST + 1));
    ASSERT_EQ(receiver.m_received.size(), 1u);
    EXPECT_EQ(receiver.m_received[0].wParam, 7u);
    EXPECT_EQ(receiver.m_received[0].lParam, -3);

    EXPECT_TRUE(PostMessage(&receiver, WMU_SELECT_FILE));
    EXPECT_TRUE(PostMessage(&receiver, WMU_ITEM_SELECTED, 11, 12));
    // Posted messages wait in the queue until sendPostedEvents delivers them, in the order they
    // were posted.
    EXPECT_EQ(receiver.m_received.size(), 1u);
    QCoreApplication::sendPostedEvents(&receiver);
    ASSERT_EQ(receiver.m_received.size(), 3u);
    EXPECT_EQ(receiver.m_received[1].message, WMU_SELECT_FILE);
    EXPECT_EQ(receiver.m_received[2].message, WMU_ITEM_SELECTED);
    EXPECT_EQ(receiver.m_received[2].lParam, 12);
}

TEST(WindowMessages, UnknownMessagesAndMissingReceiversGiveZero)
{
    CoreApp();
    CRecordingReceiver receiver;
    // A message with no registered handler returns 0 and records nothing; a null receiver gives 0
    // from Send and false from Post.
    EXPECT_EQ(SendMessage(&receiver, WMU_PARSE_FINISHED), 0);
    EXPECT_TRUE(receiver.m_received.empty());
    EXPECT_EQ(SendMessage(nullptr, WMU_CANCEL_REQUEST), 0);
    EXPECT_FALSE(PostMessage(nullptr, WMU_CANCEL_REQUEST));
}

TEST(MessageBoxService, RecorderCapturesTextsAndAnswersYesNoBoxesFromItsScript)
{
    CoreApp();
    QCoreApplication::setApplicationName("Quorlin");
    {
        CRecordingMessageBoxService boxes;
        // While alive, the recorder answers yes/no boxes with m_yesNoAnswer and plain boxes with
        // IDOK, and captions them with the application name set above.
        boxes.m_yesNoAnswer = IDNO;
        EXPECT_EQ(AfxMessageBox("Please stop the current process."), IDOK);
        EXPECT_EQ(AfxMessageBox("Do you really want to stop current process?", MB_YESNO), IDNO);
        EXPECT_EQ(boxes.m_texts, QStringList({"Please stop the current process.",
                                              "Do you really want to stop current process?"}));
        EXPECT_EQ(boxes.m_captions.value(0), "Quorlin");
    }
    // Without a recorder nothing is shown and a question is answered No.
    EXPECT_EQ(AfxMessageBox("?", MB_YESNO), IDNO);
}

TEST(InstanceLock, SecondHolderOfTheSameNameIsRefusedUntilTheFirstLetsGo)
{
    QTemporaryDir runtime;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString name = "Global\\{TEST-LOCK}/x";
    // Backslashes and slashes become underscores, so the whole name serves as one file name.
    EXPECT_EQ(CInstanceLock::FileNameFor(name), "Global_{TEST-LOCK}_x");
    {
        CInstanceLock first(name);
        EXPECT_FALSE(first.AlreadyExists());
        CInstanceLock second(name);
        EXPECT_TRUE(second.AlreadyExists());
        CInstanceLock other("another name");
        EXPECT_FALSE(other.AlreadyExists());
    }
    CInstanceLock again(name);
    EXPECT_FALSE(again.AlreadyExists());
    // The lock file stays in the runtime folder after release; only a live holder refuses later
    // ones.
    EXPECT_TRUE(QFile::exists(runtime.path() + "/quorlin/Global_{TEST-LOCK}_x"));
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

TEST(ProfileSettings, ValuesSurviveANewObjectAndMissingOnesGiveTheDefault)
{
    QTemporaryDir config;
    // Redirects user-scope INI files into a temporary folder, so the test writes nothing to the
    // real profile.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    {
        CProfileSettings profile("Vandrel VIEWER12p", "Morvent");
        EXPECT_EQ(profile.GetProfileInt("CPellurnAdvanceSettingDlg1", "Check1", 0), 0);
        EXPECT_EQ(profile.GetProfileInt("CPellurnAdvanceSettingDlg1", "Check1", 5), 5);
        EXPECT_TRUE(profile.WriteProfileInt("CPellurnAdvanceSettingDlg1", "Check1", 1));
        EXPECT_TRUE(profile.WriteProfileString("Recent File List", "File1", "/a/b c.ost"));
    }
    CProfileSettings profile("Vandrel VIEWER12p", "Morvent");
    // A new object reads back what the first wrote, so the values live in the file, not in the
    // object.
    EXPECT_EQ(profile.GetProfileInt("CPellurnAdvanceSettingDlg1", "Check1", 0), 1);
    EXPECT_EQ(profile.GetProfileString("Recent File List", "File1"), "/a/b c.ost");
    EXPECT_TRUE(QFile::exists(config.path() + "/Vandrel VIEWER12p/Morvent.ini"));
}
