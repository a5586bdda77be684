#pragma once
// The program-wide list of file-type icons: one entry per file type, found by a
// name's extension alone (the file need not exist).
#include <QIcon>
#include <QString>

class CSystemImageList
{
public:
    CSystemImageList() = default;
    virtual ~CSystemImageList() = default;

    // The shared list's icon at index (small or large rendering of the same icon).
    QIcon GetIcon(int index, bool small) const;
    int GetImageCount() const;

    // The index of the icon for files named like fileName.
    int GetFileIconIndex(const QString& fileName, bool small) const;
};
