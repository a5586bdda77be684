#pragma once
// The attachments of one item as its composition exports them: parallel
// lists in export order, one entry per attachment that gave a data file.
#include <QString>
#include <QStringList>
#include <vector>

struct CAttachmentLists
{
    QStringList mimeTypes;
    QStringList fileNames;
    QStringList dataPaths;
    QStringList contentIds;
    // Set where the data file is the composed message of an embedded item.
    std::vector<bool> embedded;

    void Append(const QString& mimeType, const QString& fileName, const QString& dataPath,
                const QString& contentId, bool isMessage)
    {
        mimeTypes.append(mimeType);
        fileNames.append(fileName);
        dataPaths.append(dataPath);
        contentIds.append(contentId);
        embedded.push_back(isMessage);
    }
    qsizetype Count() const { return dataPaths.size(); }
};
