#pragma once
// The attachments of one item as its composition exports them: parallel
// lists in export order, one entry per attachment that gave data: a data
// file, or its bytes held in memory (then its data path is empty).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

struct CAttachmentLists
{
    QStringList mimeTypes;
    QStringList fileNames;
    QStringList dataPaths;
    QList<QByteArray> heldData;
    QStringList contentIds;
    // Set where the data file is the composed message of an embedded item.
    std::vector<bool> embedded;

    void Append(const QString& mimeType, const QString& fileName, const QString& dataPath,
                const QString& contentId, bool isMessage, const QByteArray& held = {})
    {
        mimeTypes.append(mimeType);
        fileNames.append(fileName);
        dataPaths.append(dataPath);
        heldData.append(held);
        contentIds.append(contentId);
        embedded.push_back(isMessage);
    }
    qsizetype Count() const { return dataPaths.size(); }
};
