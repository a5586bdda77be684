#pragma once
// A PST the engine wrote, read back three times: by our store engine, by
// pffexport and by readpst; and its layout checked page by page.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

struct ReadBackMessage
{
    QString folderPath;  // "/Inbox/Sub", below the saved top ("/" the top itself)
    QString subject;
    QMap<uint16_t, QByteArray> properties;  // our engine only
    // Every property under a key that holds in any file: "0037/001f" by id,
    // a named one by its set and LID (our engine: "{GUID}/8005/001f";
    // pffexport, which shows no set: "lid 8005/001f"; by name "name X/001f"),
    // one no map names "unnamed 80a4/0102".
    QMap<QString, QByteArray> tagged;
    QStringList recipients;                 // "type|name|address" (our engine: "name<address>")
    // name -> bytes (pffexport: SHA-256 hex -> ""); names may repeat, as in mail
    QMultiMap<QString, QByteArray> attachments;
    int embeddedMessages = 0;               // our engine only
    // pffexport only: the errors it printed while it exported the item (its
    // attachments and embedded messages included); empty when none.
    QString readError;
};

// The top folder the engine's PST keeps every saved folder in.
inline const QString kSavedTop = QStringLiteral("/Top of Personal Folders");

// Our store engine: every folder below top (none: every folder, its path
// from the root folder), its class and each message's properties,
// recipients and attachments. folderClasses gets "/path" -> class.
bool ReadWithOurEngine(const QString& path, std::vector<ReadBackMessage>& messages,
                       QMap<QString, QString>* folderClasses = nullptr, const QString& top = kSavedTop);

// pffexport -m all -d: subjects, item values, recipients and attachment
// SHA-256s per folder below top, from its export tree, and the errors it
// printed for each item; false when it fails or, for a file of ours (top
// given), finds orphans or recovered items.
bool ReadWithPffexport(const QString& path, const QString& workDir, std::vector<ReadBackMessage>& messages,
                       QString& error, const QString& top = kSavedTop);

// readpst -D -e: one .eml per message; subjects per folder from their
// headers and attachment SHA-256s by Python's email package.
bool ReadWithReadpst(const QString& path, const QString& workDir, std::vector<ReadBackMessage>& messages,
                     QString& error);

// Header and page CRCs, block CRCs, every page and block inside an allocated
// AMap range and none overlapping. Empty when all is well, else what is wrong.
QString CheckStoreLayout(const QString& path);

QString Sha256Hex(const QByteArray& bytes);

// Runs a peer reader, its output and errors together; exitCode -1 when it
// did not run or end in time.
QString RunPeer(const QString& program, const QStringList& arguments, int& exitCode, int timeoutMs = 300'000);

// "folder|subject" keys, sorted, for comparing readers.
QStringList MessageKeys(const std::vector<ReadBackMessage>& messages);
