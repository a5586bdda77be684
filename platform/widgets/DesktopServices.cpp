/*
 * OpenUrl gives each address to the opener set in UrlOpener, else to QDesktopServices.
 */
#include "platform/widgets/DesktopServices.h"

#include <QDesktopServices>

CUrlOpener& UrlOpener()
{
    static CUrlOpener opener;
    return opener;
}

bool OpenUrl(const QUrl& url)
{
    if (const CUrlOpener& opener = UrlOpener())
        return opener(url);
    return QDesktopServices::openUrl(url);
}
