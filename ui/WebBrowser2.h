#pragma once
// The preview's page view. Mail bodies are untrusted: it runs no scripts, loads
// nothing from the network or the disk for a mail (a remote image or style
// sheet in a mail is a web bug), shows only the mail's own parts and data:
// images, and does not follow links inside the view.
#include "properties/PreviewPage.h"

#include <QTextBrowser>
#include <QUrl>

class CWebBrowser2 : public QTextBrowser
{
    Q_OBJECT
public:
    explicit CWebBrowser2(QWidget* parent = nullptr);

    void SetProperty402(bool visible);          // Visible
    void InvokeDispid500(const QString& url);   // Navigate2: a local path or a resource
    void SetProperty554(bool theaterMode);      // TheaterMode: no look of its own here
    // A mail's page: its HTML with only its own parts, or its text.
    void ShowMailPage(const CPreviewPage& page);
    bool IsShowingMail() const { return m_bMailPage; }

    // Only local files and the program's resources are ever read for the
    // program's own pages.
    static bool IsAllowedResource(const QUrl& url);

    QVariant loadResource(int type, const QUrl& name) override;

    bool m_bTheaterMode = false;

private:
    bool m_bMailPage = false;
    CPreviewPage m_page;
    // The last page opened by its address; the text control keeps reading
    // relative names against it.
    QUrl m_lastAddress;
};
