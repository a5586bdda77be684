#pragma once
#include "StoreBuilder.h"
#include "TestMailItem.h"

#include <cstdint>

// A store of messageCount messages spread over folderCount folders below the
// IPM subtree (some filed inside others), each message with a subject, sender,
// recipients, delivery time and flags.
CStoreImage BuildMailStore(const CStoreBuilderOptions& options, uint32_t folderCount, uint32_t messageCount);

// The i-th of a series of ordinary mail items: a 2-4 KB body (a third of them
// HTML), one recipient, a file attachment on every tenth (a tenth of
// maxAttachmentBytes up to maxAttachmentBytes) and an embedded message on
// every fiftieth.
CTestMailItem SyntheticMailItem(int i, int maxAttachmentBytes);

// A store of messageCount SyntheticMailItem items, messagesPerFolder in each
// folder below the IPM subtree, whole as other readers see them (attachment
// tables included), for side-by-side save runs.
CStoreImage BuildMailItemStore(const CStoreBuilderOptions& options, uint32_t messagesPerFolder,
                               uint32_t messageCount, int maxAttachmentBytes);

// The i-th of a series of short mails: a plain body of 400 characters, two
// recipients, no attachment; where each message is cheap, what a save pays
// per item shows.
CTestMailItem ShortMailItem(int i);

// A store of messageCount ShortMailItem items, messagesPerFolder in each
// folder below the IPM subtree.
CStoreImage BuildShortMailStore(const CStoreBuilderOptions& options, uint32_t messagesPerFolder, uint32_t messageCount);

// A file attachment (attach method 1) named name holding data.
CTestAttachment FileAttachment(const QString& name, const QByteArray& data);

// A mail from Ann to Bob with "empty.txt" of no bytes and "one.txt".
CTestMailItem MailWithAnEmptyFile();

// Writes to path a store named storeName whose one folder, "Inbox", holds
// the items.
bool WriteInboxStore(const QString& path, const QString& storeName, const std::vector<CTestMailItem>& items,
                     StoreLayout layout = StoreLayout::Unicode);
