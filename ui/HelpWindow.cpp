/*
 * Shows the built-in help pages in a top-level window. Open checks that the contents page exists,
 * reuses the owner's existing help window or makes one, and turns a topic number into a page
 * through FindAnchor. FindAnchor searches every help page for the topic's anchor. Clicked links
 * never open on their own: FollowLink passes each one through ResolveLink, and only a help page
 * that exists is shown.
 */
#include "ui/HelpWindow.h"
#include "ui/FrameTexts.h"

#include "platform/MessageBoxService.h"
#include "platform/widgets/FitOnScreen.h"
#include "platform/widgets/TitleBarWidth.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

constexpr char kHelpMissing[] = "Vandrel.chm file not exist, please reinstall software ";
constexpr char kObjectName[] = "HelpWindow";

QString ReadPage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A page that cannot be opened reads as empty text, so FindAnchor never matches it.
    return QString::fromUtf8(file.readAll());
}

QUrl PageUrl(const QString& fileName)
{
    // For "index.html" this gives "qrc" + ":/help/" + "index.html", that is
    // "qrc:/help/index.html", the URL form of the resource path.
    return QUrl(QStringLiteral("qrc") + CHelpWindow::kHelpRoot + fileName);
}

} // namespace

int CHelpWindow::MapHelpContext(int id)
{
    static const QHash<int, int> map = {
        {1203, 1620}, {1204, 1621}, {1207, 1621}, {1205, 1603}, {1206, 1604}, {1208, 1606},
        {1209, 1622}, {1210, 1610}, {1505, 1521}, {1507, 1522}, {1508, 1510},
    };
    // Ids missing from the table are passed through unchanged: 1207 becomes 1621, while 1300 stays
    // 1300.
    return map.value(id, id);
}

CHelpWindow::CHelpWindow(QWidget* owner)
    : QDialog(owner, Qt::Window)
{
    setObjectName(kObjectName);
    setWindowTitle(QString(kAppName) + " Help");
    m_pBrowser = new QTextBrowser(this);
    // Links are followed by hand so that only help pages can be reached.
    m_pBrowser->setOpenLinks(false);
    m_pBrowser->setOpenExternalLinks(false);
    connect(m_pBrowser, &QTextBrowser::anchorClicked, this, &CHelpWindow::FollowLink);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pBrowser);
    resize(640, 520);
    FitOnScreen(*this);
    KeepTitleWhole(*this);
}

CHelpWindow* CHelpWindow::Open(QWidget* owner, int topic)
{
    if (!QFile::exists(QString(kHelpRoot) + kContentsPage)) {
        AfxMessageBox(kHelpMissing);
        return nullptr;
    }
    // The existing window is found by object name among the owner's direct children only. With no
    // owner, every call makes a new window.
    CHelpWindow* window = owner ? owner->findChild<CHelpWindow*>(kObjectName, Qt::FindDirectChildrenOnly) : nullptr;
    if (!window)
        window = new CHelpWindow(owner);
    window->ShowTopic(topic);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void CHelpWindow::ShowTopic(int topic)
{
    m_nTopic = topic;
    // Topic 0 skips the search. For topic 42 the anchor searched for is "topic-42".
    QUrl page = topic ? FindAnchor(QString("topic-%1").arg(topic)) : QUrl();
    if (page.isEmpty())
        page = PageUrl(kContentsPage);
    m_pBrowser->setSource(page);
}

QUrl CHelpWindow::FindAnchor(const QString& anchor)
{
    const QString byId = QString("id=\"%1\"").arg(anchor);
    const QString byName = QString("name=\"%1\"").arg(anchor);
    // Pages are tried in name order and the first one holding the anchor wins. Each call reads
    // whole pages until it finds a match.
    const QStringList pages = QDir(kHelpRoot).entryList({"*.html"}, QDir::Files, QDir::Name);
    for (const QString& name : pages) {
        const QString text = ReadPage(QString(kHelpRoot) + name);
        if (text.contains(byId) || text.contains(byName)) {
            QUrl url = PageUrl(name);
            url.setFragment(anchor);
            return url;
        }
    }
    return {};
}

QUrl CHelpWindow::CurrentPage() const
{
    return m_pBrowser->source();
}

QUrl CHelpWindow::ResolveLink(const QUrl& link) const
{
    const QUrl resolved = m_pBrowser->source().resolved(link);
    // Any link that leaves the resources, such as an http address, resolves to empty and is
    // dropped.
    if (resolved.scheme() != "qrc")
        return {};
    const QString path = resolved.path();
    // mid(1) strips the ':' from ":/help/", so the path must start with "/help/". Paths holding
    // "/../" are refused, and the page must exist once the ':' is put back in front.
    if (!path.startsWith(QString(kHelpRoot).mid(1)) || path.contains("/../") || !QFile::exists(':' + path))
        return {};
    return resolved;
}

void CHelpWindow::FollowLink(const QUrl& link)
{
    const QUrl target = ResolveLink(link);
    if (!target.isEmpty())
        m_pBrowser->setSource(target);
}
