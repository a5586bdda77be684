#pragma once
// The program's help: pages built into the program, shown in a window of our
// own. Links lead only from one help page to another; nothing outside them is
// ever opened from here.
#include <QDialog>
#include <QUrl>

class QTextBrowser;

class CHelpWindow : public QDialog
{
    Q_OBJECT
public:
    // The folder of the built-in pages and the contents page in it.
    static constexpr char kHelpRoot[] = ":/help/";
    static constexpr char kContentsPage[] = "index.html";

    // A context id as windows send it -> the topic shown for it.
    static int MapHelpContext(int id);

    // Shows owner's help window (made on first use) at the page holding the
    // anchor "topic-<topic>"; topic 0, or one no page holds, shows the
    // contents. Null, after the missing-pages message, when the pages are absent.
    static CHelpWindow* Open(QWidget* owner, int topic = 0);

    // The page (with its anchor) shown now.
    QUrl CurrentPage() const;
    // The topic last asked for (0 for the contents).
    int RequestedTopic() const { return m_nTopic; }
    // The help page a link on the current page leads to; empty for anything
    // that is not a help page.
    QUrl ResolveLink(const QUrl& link) const;
    // Follows a link as a click on it does.
    void FollowLink(const QUrl& link);
    QTextBrowser* Browser() const { return m_pBrowser; }

    // The help page that holds anchor; empty when none does.
    static QUrl FindAnchor(const QString& anchor);

private:
    explicit CHelpWindow(QWidget* owner);
    void ShowTopic(int topic);

    QTextBrowser* m_pBrowser = nullptr;
    int m_nTopic = 0;
};
