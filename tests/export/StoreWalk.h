#pragma once
// Saves the items of a sample store's folders as a save run does: each item
// is composed by the program's own composer into the store's work folder,
// its descriptor filled on the way, and handed to the branch under test.
// What each item should look like at the other end (subject, read flag,
// delivery time) is read from the item's own properties here, not from the
// descriptor the composer filled.
#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

class COstStore;
class CRunHandOver;

struct CWalkedItem
{
    QByteArray eml;
    QString subject;
    uint32_t flags = 0;
    uint64_t deliveryTime = 0;
    bool delivered = false;
    uint64_t nid = 0;
    // Set when the composer made nothing for the item.
    QString composeError;
    // The descriptor's type when the item was delivered ("EMAIL", "CONTACT"...).
    QString type;
    QString messageClass;
    // A Lost/Deleted entry of the store's raw scan, not an item of its tree.
    bool lost = false;
};

using DeliverItem = std::function<bool(COstStore& store, const QString& emlPath)>;
// Opens the run's targets on the store before its first item, as the run's
// hand-over does; false (with error) ends the walk before it starts.
using OpenRunTargets = std::function<bool(CRunHandOver& run, QString& error)>;

// folderSuffix: the end of the folder's path of names ("/Personal"); empty
// saves every folder. False, with error, when the store or folder is missing.
bool SaveStoreFolder(const QString& storePath, const QString& folderSuffix, const DeliverItem& deliver,
                     std::vector<CWalkedItem>& items, QString& error, const OpenRunTargets& openTargets = {});

// A UTC FILETIME as IMAP's internal date text ("02-Mar-2004 05:06:07 +0000").
QString FileTimeAsInternalDate(uint64_t fileTime);
