/*
 * Saves the bytes to path, truncating any existing file; true only when all bytes were written.
 */
#include "StoreImage.h"

#include <QFile>

bool CStoreImage::WriteToFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()))
        == static_cast<qint64>(bytes.size());
}
