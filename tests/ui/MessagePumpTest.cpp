#include "UiTestSupport.h"

#include "platform/MessageBoxService.h"
#include "platform/WindowMessages.h"
#include "platform/widgets/MessagePump.h"
#include "platform/widgets/QtMessageBoxService.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace {

class CInputRecorder : public QWidget
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease ||
            e->type() == QEvent::MouseButtonDblClick || e->type() == QEvent::ContextMenu) {
            const auto* mouse = dynamic_cast<QMouseEvent*>(e);
            m_seen << QString("%1:%2").arg(int(e->type())).arg(mouse ? int(mouse->button()) : 0);
            return true;
        }
        return QWidget::event(e);
    }
    QStringList m_seen;
};

QMouseEvent* Mouse(QEvent::Type type, Qt::MouseButton button)
{
    return new QMouseEvent(type, QPointF(5, 5), QPointF(5, 5), button, button, Qt::NoModifier);
}

} // namespace

TEST(MessagePump, DropsRightButtonAndContextMenuInputButDeliversTheRest)
{
    UiTestApp();
    CInputRecorder widget;
    widget.show();
    struct Case { QEvent* event; bool delivered; };
    const Case cases[] = {
        {Mouse(QEvent::MouseButtonPress, Qt::RightButton), false},
        {Mouse(QEvent::MouseButtonRelease, Qt::RightButton), false},
        {Mouse(QEvent::MouseButtonDblClick, Qt::RightButton), false},
        {new QContextMenuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5)), false},
        {Mouse(QEvent::MouseButtonPress, Qt::LeftButton), true},
        {Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton), true},
    };
    QStringList expected;
    for (const Case& c : cases) {
        if (c.delivered) {
            const auto* mouse = static_cast<QMouseEvent*>(c.event);
            expected << QString("%1:%2").arg(int(c.event->type())).arg(int(mouse->button()));
        }
        QCoreApplication::postEvent(&widget, c.event);
    }
    PumpWaitingMessages();
    EXPECT_EQ(widget.m_seen, expected);

    // Outside the pump a right click reaches the widget as usual.
    QCoreApplication::postEvent(&widget, Mouse(QEvent::MouseButtonPress, Qt::RightButton));
    QCoreApplication::sendPostedEvents(&widget);
    EXPECT_EQ(widget.m_seen.size(), expected.size() + 1);
}

// A box that waited inside the pump would hold the operation that pumps until
// it was closed: an OK box asked for there shows and returns at once, and
// the same words asked again bring the open box to the front. Outside the
// pump, and for a question, the box waits as before.
TEST(MessagePump, AnOkBoxAskedForInsideThePumpDoesNotWaitAndDoesNotPileUp)
{
    UiTestApp();
    CQtMessageBoxService service;
    IMessageBoxService* previous = SetMessageBoxService(&service);
    QStringList waited;
    // Answers any box that waits, so that a wrong one cannot hang the test.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&waited] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            waited << box->text();
            box->done(box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok);
        }
    });
    answerer.start(10);

    QObject context;
    QList<int> answers;
    QMetaObject::invokeMethod(
        &context,
        [&answers] {
            for (const char* text : {"Please wait while current process finishes...", "Invalid file",
                                     "Please wait while current process finishes..."})
                answers << AfxMessageBox(QString::fromLatin1(text));
        },
        Qt::QueuedConnection);
    PumpWaitingMessages();
    EXPECT_EQ(answers, QList<int>({IDOK, IDOK, IDOK}));
    EXPECT_TRUE(waited.isEmpty()) << waited.join('|').toStdString();
    const QList<QMessageBox*> open = service.OpenNoWaitBoxes();
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(open[0]->text(), "Please wait while current process finishes...");
    EXPECT_EQ(open[1]->text(), "Invalid file");
    for (QMessageBox* box : open) {
        EXPECT_EQ(box->windowModality(), Qt::NonModal);
        EXPECT_EQ(box->windowTitle(), QCoreApplication::applicationName());
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    }
    open[0]->button(QMessageBox::Ok)->click();
    FlushEvents();
    EXPECT_EQ(service.OpenNoWaitBoxes().size(), 1);

    // A question that must not wait answers when it is answered.
    int answer = 0;
    AfxMessageBoxNoWait("Are you sure, you want to close this application ?", MB_YESNO,
                        [&answer](int button) { answer = button; });
    ASSERT_EQ(service.OpenNoWaitBoxes().size(), 2);
    EXPECT_EQ(answer, 0);
    service.OpenNoWaitBoxes()[1]->button(QMessageBox::Yes)->click();
    EXPECT_EQ(answer, IDYES);
    qDeleteAll(service.OpenNoWaitBoxes());

    // Outside the pump an OK box waits for its OK.
    EXPECT_EQ(AfxMessageBox("Invalid file"), IDOK);
    EXPECT_EQ(waited, QStringList({"Invalid file"}));
    SetMessageBoxService(previous);
}

namespace {

// Answers each box that waits from its own loop, after doing what the case
// wants done while it waits; records the window it was shown over.
class CWaitingBoxAnswerer : public QObject
{
public:
    explicit CWaitingBoxAnswerer(std::function<void()> meanwhile) : m_meanwhile(std::move(meanwhile))
    {
        qApp->installEventFilter(this);
    }
    ~CWaitingBoxAnswerer() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show && box->windowModality() != Qt::NonModal) {
            m_owners << box->parentWidget();
            QMetaObject::invokeMethod(
                box,
                [this, box = QPointer<QMessageBox>(box)] {
                    m_meanwhile();
                    // Let the loop of the box run what the case left pending.
                    QCoreApplication::processEvents();
                    if (box)
                        box->button(QMessageBox::Ok)->click();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

    QList<QPointer<QWidget>> m_owners;

private:
    std::function<void()> m_meanwhile;
};

} // namespace

// A box that waits lives on its asker's stack and is deleted with its owner:
// a window that deletes itself once closed must not own it. The window
// manager leaves a box just closed by a click the active window for a moment,
// and a modeless About goes when the user closes it.
TEST(MessagePump, ABoxThatWaitsIsOwnedByNoWindowThatDeletesItself)
{
    UiTestApp();
    CQtMessageBoxService service;
    IMessageBoxService* previous = SetMessageBoxService(&service);
    QWidget main;
    main.show();
    SetMainWindow(&main);

    struct Case
    {
        const char* name;
        // Opens the window active when the box that waits comes, and returns
        // what closes it.
        std::function<std::function<void()>()> open;
    };
    const Case cases[] = {
        {"a box that did not wait, just closed by its OK",
         [&service] {
             AfxMessageBoxNoWait("Please wait while current process finishes...");
             QMessageBox* box = service.OpenNoWaitBoxes().value(0);
             box->activateWindow();
             QCoreApplication::processEvents();
             box->button(QMessageBox::Ok)->click();
             QApplication::setActiveWindow(box);
             return std::function<void()>([] {});
         }},
        {"a modeless dialog closed while the box waits",
         [&main] {
             auto* about = new QDialog(&main);
             about->setAttribute(Qt::WA_DeleteOnClose);
             about->show();
             about->activateWindow();
             QCoreApplication::processEvents();
             return std::function<void()>([about = QPointer<QDialog>(about)] {
                 if (about)
                     about->close();
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::function<void()> closeIt = c.open();
        ASSERT_NE(QApplication::activeWindow(), nullptr);
        QWidget* active = QApplication::activeWindow();
        CWaitingBoxAnswerer answerer(closeIt);
        EXPECT_EQ(AfxMessageBox("Invalid file"), IDOK);
        ASSERT_EQ(answerer.m_owners.size(), 1);
        EXPECT_NE(answerer.m_owners[0], active);
        FlushEvents();
    }
    SetMainWindow(nullptr);
    SetMessageBoxService(previous);
}
