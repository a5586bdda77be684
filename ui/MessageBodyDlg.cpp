/*
 * Stacks three read-only views over the whole widget (a CWebBrowser2 page view, a rich text edit
 * and a plain text edit) and picks one per content through ShowOnly, which sets the two edits
 * visible only when chosen and passes the page view's choice to its SetProperty402. Each Show
 * method chooses its view, fills it and repaints; ShowStatusText also keeps the text for
 * GetStatusText. One event filter on all three children takes the keys that would close or go
 * back.
 */
#include "ui/MessageBodyDlg.h"

#include "ui/WebBrowser2.h"

#include "platform/RtfReader.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

QString EditControlText(const QString& text)
{
    QString result = text;
    // The CR CR LF pass must come first: done after the CR LF pass, "a\r\r\nb" would become
    // "a\r\nb" and keep a stray CR, while this order gives "a\nb".
    result.replace(QStringLiteral("\r\r\n"), QStringLiteral("\n"));
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

CMessageBodyDlg::CMessageBodyDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("bodyDialog"));
    m_pEdit = new QPlainTextEdit(this);
    m_pEdit->setObjectName(QStringLiteral("1042"));
    m_pEdit->setReadOnly(true);
    m_pRichEdit = new QTextEdit(this);
    m_pRichEdit->setObjectName(QStringLiteral("1048"));
    m_pRichEdit->setReadOnly(true);
    m_pBrowser = new CWebBrowser2(this);
    m_pBrowser->setObjectName(QStringLiteral("1047"));
    for (QWidget* child : {static_cast<QWidget*>(m_pEdit), static_cast<QWidget*>(m_pRichEdit),
                           static_cast<QWidget*>(m_pBrowser)})
        child->installEventFilter(this);
    // The widget starts on the rich view, the one status texts use.
    ShowOnly(m_pRichEdit);
}

void CMessageBodyDlg::ShowOnly(QWidget* shown)
{
    m_pBrowser->SetProperty402(shown == m_pBrowser);
    m_pRichEdit->setVisible(shown == m_pRichEdit);
    m_pEdit->setVisible(shown == m_pEdit);
}

void CMessageBodyDlg::Navigate(const QString& path)
{
    ShowOnly(m_pBrowser);
    m_pBrowser->InvokeDispid500(path);
    m_pBrowser->SetProperty554(true);
    update();
}

void CMessageBodyDlg::ShowMailPage(const CPreviewPage& page)
{
    ShowOnly(m_pBrowser);
    m_pBrowser->ShowMailPage(page);
    m_pBrowser->SetProperty554(true);
    update();
}

void CMessageBodyDlg::ShowText(const QString& text)
{
    ShowOnly(m_pEdit);
    m_pEdit->setPlainText(EditControlText(text));
    update();
}

void CMessageBodyDlg::ShowRtf(const CRtfContent& content, const QString& partsMail, const CPreviewPage* parts)
{
    // A wrapped page shows as the page it wraps, with the mail's own parts
    // (its images are its attachments); wrapped text as text.
    if (content.kind == CRtfContent::Kind::Html) {
        // The parts come from the given page, else from reading partsMail, else an empty page;
        // only their other fields survive, since kind and text are replaced by the wrapped HTML.
        CPreviewPage page = parts ? *parts : partsMail.isEmpty() ? CPreviewPage() : LoadPreviewFile(partsMail);
        page.kind = CPreviewPage::Kind::Html;
        page.text = content.html;
        ShowOnly(m_pBrowser);
        m_pBrowser->ShowMailPage(page);
    } else if (content.kind == CRtfContent::Kind::Text) {
        ShowText(content.text);
    } else {
        ShowOnly(m_pRichEdit);
        // Whether the rich view renders the HTML or shows the drawn text is left to
        // IsHtmlShownAsPage.
        if (IsHtmlShownAsPage(content.html))
            m_pRichEdit->setHtml(content.html);
        else
            m_pRichEdit->setPlainText(content.drawnText);
    }
    update();
}

void CMessageBodyDlg::ShowStatusText(const QString& text)
{
    // Kept until the next status text; the other Show methods leave it as it was.
    m_strStatus = text;
    ShowOnly(m_pRichEdit);
    m_pRichEdit->setPlainText(text);
    update();
}

void CMessageBodyDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // All three views take the full rectangle; only the visibility set by ShowOnly decides which
    // one is seen.
    for (QWidget* child : {static_cast<QWidget*>(m_pEdit), static_cast<QWidget*>(m_pRichEdit),
                           static_cast<QWidget*>(m_pBrowser)})
        child->setGeometry(rect());
}

// Enter and Escape never close the body; Backspace never goes back.
bool CMessageBodyDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Accepting the ShortcutOverride keeps a shortcut bound to these keys from firing, and
    // filtering the KeyPress keeps the child view from acting on it.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Backspace) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
