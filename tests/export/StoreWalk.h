#pragma once
// Saves the items of a sample store's folder as a save run does, through a
// writer of the tests: each item becomes a small EML made here (sender,
// subject, message id, the plain body) with the descriptor filled from the
// item's own properties, and goes to the branch under test.
#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

class COstStore;

struct CWalkedItem
{
    QByteArray eml;
    QString subject;
    uint32_t flags = 0;
    uint64_t deliveryTime = 0;
    bool delivered = false;
};

using DeliverItem = std::function<bool(COstStore& store, const QString& emlPath)>;

// folderSuffix: the end of the folder's path of names ("/Personal"); empty
// saves every folder. False, with error, when the store or folder is missing.
bool SaveStoreFolder(const QString& storePath, const QString& folderSuffix, const DeliverItem& deliver,
                     std::vector<CWalkedItem>& items, QString& error);

// A UTC FILETIME as IMAP's internal date text ("02-Mar-2004 05:06:07 +0000").
QString FileTimeAsInternalDate(uint64_t fileTime);
