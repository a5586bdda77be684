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
    QString folderPath;  // "/Inbox/Sub", below the saved top
    QString subject;
    QMap<uint16_t, QByteArray> properties;  // our engine only
    QMap<QString, QByteArray> attachments;  // name -> bytes (pffexport: SHA-256 hex -> "")
    int embeddedMessages = 0;               // our engine only
};

// Our store engine: every folder below the IPM subtree, its class and each
// message's properties and attachments. folderClasses gets "/path" -> class.
bool ReadWithOurEngine(const QString& path, std::vector<ReadBackMessage>& messages,
                       QMap<QString, QString>* folderClasses = nullptr);

// pffexport -m all: subjects per folder and attachment SHA-256s, from its
// export tree; false when it fails or finds orphans or recovered items.
bool ReadWithPffexport(const QString& path, const QString& workDir, std::vector<ReadBackMessage>& messages,
                       QString& error);

// readpst -D -e: one .eml per message; subjects per folder from their
// headers and attachment SHA-256s by Python's email package.
bool ReadWithReadpst(const QString& path, const QString& workDir, std::vector<ReadBackMessage>& messages,
                     QString& error);

// Header and page CRCs, block CRCs, every page and block inside an allocated
// AMap range and none overlapping. Empty when all is well, else what is wrong.
QString CheckStoreLayout(const QString& path);

QString Sha256Hex(const QByteArray& bytes);

// "folder|subject" keys, sorted, for comparing readers.
QStringList MessageKeys(const std::vector<ReadBackMessage>& messages);
