#include "ui/WebBrowser2.h"

#include <QFileInfo>

CWebBrowser2::CWebBrowser2(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

void CWebBrowser2::SetProperty402(bool visible)
{
    setVisible(visible);
}

void CWebBrowser2::SetProperty554(bool theaterMode)
{
    m_bTheaterMode = theaterMode;
}

void CWebBrowser2::InvokeDispid500(const QString& url)
{
    QUrl target;
    if (url.startsWith(":/"))
        target = QUrl("qrc" + url);
    else if (QFileInfo(url).isAbsolute())
        target = QUrl::fromLocalFile(url);
    else
        target = QUrl(url);
    if (IsAllowedResource(target))
        setSource(target);
    else
        clear();
}

bool CWebBrowser2::IsAllowedResource(const QUrl& url)
{
    if (url.scheme() == "qrc")
        return true;
    return url.isLocalFile() && url.host().isEmpty();
}

QVariant CWebBrowser2::loadResource(int type, const QUrl& name)
{
    const QUrl resolved = name.isRelative() ? source().resolved(name) : name;
    if (!resolved.host().isEmpty() || (!resolved.scheme().isEmpty() && !IsAllowedResource(resolved)))
        return {};
    return QTextBrowser::loadResource(type, name);
}
