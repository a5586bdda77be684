#pragma once
// The preview's page view. Mail bodies are untrusted: it runs no scripts, loads
// nothing from the network (a remote image or style sheet in a mail is a web
// bug), and does not follow links inside the view.
#include <QTextBrowser>

class CWebBrowser2 : public QTextBrowser
{
    Q_OBJECT
public:
    explicit CWebBrowser2(QWidget* parent = nullptr);

    void SetProperty402(bool visible);          // Visible
    void InvokeDispid500(const QString& url);   // Navigate2: a local path or a resource
    void SetProperty554(bool theaterMode);      // TheaterMode: no look of its own here

    // Only local files and the program's resources are ever read.
    static bool IsAllowedResource(const QUrl& url);

    QVariant loadResource(int type, const QUrl& name) override;

    bool m_bTheaterMode = false;
};
