/*
 * Caches one icon per MIME type in a single static list shared by every CSystemImageList. The list
 * only grows, so the indices GetFileIconIndex returns stay valid and are the same across
 * instances. The small flags are ignored.
 */
#include "ui/SystemImageList.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMimeDatabase>
#include <QStyle>

namespace {

struct SharedIcons
{
    QHash<QString, int> indexByType;
    QList<QIcon> icons;
};

SharedIcons& Shared()
{
    static SharedIcons shared;
    return shared;
}

QIcon IconForType(const QMimeType& type)
{
    QIcon fallback;
    if (qApp)
        fallback = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
}

} // namespace

QIcon CSystemImageList::GetIcon(int index, bool) const
{
    // QList::value returns an empty QIcon for an index outside the list.
    return Shared().icons.value(index);
}

int CSystemImageList::GetImageCount() const
{
    return Shared().icons.size();
}

int CSystemImageList::GetFileIconIndex(const QString& fileName, bool) const
{
    static const QMimeDatabase database;
    const QMimeType type =
        database.mimeTypeForFile(QFileInfo(fileName).fileName(), QMimeDatabase::MatchExtension);
    SharedIcons& shared = Shared();
    const auto it = shared.indexByType.constFind(type.name());
    if (it != shared.indexByType.constEnd())
        return *it;
    shared.icons << IconForType(type);
    const int index = shared.icons.size() - 1;
    shared.indexByType.insert(type.name(), index);
    return index;
}
