#pragma once
// The preview's body: a page view for mails and the program's pages, a rich
// text view for RTF bodies and status texts, a plain text view.
#include <QWidget>

class CPreviewPage;
class CWebBrowser2;
class QPlainTextEdit;
class QTextEdit;
struct CRtfContent;

class CMessageBodyDlg : public QWidget
{
    Q_OBJECT
public:
    explicit CMessageBodyDlg(QWidget* parent = nullptr);

    void Navigate(const QString& path);
    // An item's page as Navigate shows its file, read already.
    void ShowMailPage(const CPreviewPage& page);
    void ShowText(const QString& text);
    // partsMail: the composed mail whose parts a wrapped page may show, as
    // an HTML mail's page shows its own; parts: that mail read already
    // (null: partsMail is read here).
    void ShowRtf(const CRtfContent& content, const QString& partsMail = QString(),
                 const CPreviewPage* parts = nullptr);
    void ShowStatusText(const QString& text);
    QString GetStatusText() const { return m_strStatus; }

    CWebBrowser2* GetBrowser() const { return m_pBrowser; }
    QTextEdit* GetRichEdit() const { return m_pRichEdit; }
    QPlainTextEdit* GetEdit() const { return m_pEdit; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowOnly(QWidget* shown);

    CWebBrowser2* m_pBrowser;
    QTextEdit* m_pRichEdit;
    QPlainTextEdit* m_pEdit;
    QString m_strStatus;
};

// Text for a read-only edit control: CR CR LF (what a CR LF line leaves after
// the text reader adds its own) is one line break, as is CR LF.
QString EditControlText(const QString& text);
