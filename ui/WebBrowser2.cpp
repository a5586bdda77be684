#include "ui/WebBrowser2.h"

#include "platform/ShownText.h"

#include <QFile>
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
    // A file on disk is an item's page (its mail, or a body file): it is
    // unpacked here and never given a base from which to read further.
    if (!url.startsWith(QLatin1String(":/"))) {
        ShowMailPage(LoadPreviewFile(url));
        return;
    }
    // The program's own MIME page is unpacked like a mail: only its parts.
    if (url.endsWith(QLatin1String(".mht"), Qt::CaseInsensitive)) {
        QFile page(url);
        ShowMailPage(page.open(QIODevice::ReadOnly) ? UnpackMimePage(page.readAll()) : CPreviewPage());
        return;
    }
    m_bMailPage = false;
    m_page = CPreviewPage();
    QUrl target;
    if (url.startsWith(":/"))
        target = QUrl("qrc" + url);
    else if (QFileInfo(url).isAbsolute())
        target = QUrl::fromLocalFile(url);
    else
        target = QUrl(url);
    if (IsAllowedResource(target)) {
        m_lastAddress = target;
        setSource(target);
    }
    else
        clear();
}

bool CWebBrowser2::IsAllowedResource(const QUrl& url)
{
    if (url.scheme() == "qrc")
        return true;
    return url.isLocalFile() && url.host().isEmpty();
}

void CWebBrowser2::ShowMailPage(const CPreviewPage& page)
{
    m_bMailPage = true;
    m_page = page;
    setSource(QUrl());
    if (page.kind == CPreviewPage::Kind::Html && !page.m_bCut && IsHtmlShownAsPage(page.text))
        setHtml(page.text);
    else
        setPlainText(ShownPage(page.text, QString::fromLatin1(kSeeAllOfTheItem), page.m_bCut));
}

QVariant CWebBrowser2::loadResource(int type, const QUrl& name)
{
    if (m_bMailPage) {
        QByteArray bytes = m_page.Resource(name);
        // The text control hands a relative name of the page over resolved
        // against the last page opened by address; the page knows it by the
        // relative name.
        const QString base = m_lastAddress.resolved(QUrl(QStringLiteral("."))).toString();
        const QString given = name.toString();
        if (bytes.isEmpty() && !m_lastAddress.isEmpty() && given.startsWith(base))
            bytes = m_page.Resource(QUrl(given.mid(base.size())));
        return bytes.isEmpty() ? QVariant() : QVariant(bytes);
    }
    const QUrl resolved = name.isRelative() ? source().resolved(name) : name;
    if (!resolved.host().isEmpty() || (!resolved.scheme().isEmpty() && !IsAllowedResource(resolved)))
        return {};
    return QTextBrowser::loadResource(type, name);
}
