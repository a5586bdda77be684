/*
 * Builds test mail stores by adding folders and messages through a CMailStoreWriter wrapped around
 * a CStoreBuilder. Each builder finishes the writer and then returns the builder's image.
 * BuildMailStore writes summary-level CTestMessage values. BuildItemStore, shared by
 * BuildMailItemStore and BuildShortMailStore, writes whole CTestMailItem values from a generator
 * called with each message index. The generators depend only on the index and their arguments, so
 * repeated builds give the same messages. WriteInboxStore writes caller-given items into one
 * folder and saves the image to a file.
 */
#include "SyntheticMailStore.h"

#include "MailStoreWriter.h"
#include "TestMessage.h"

#include <algorithm>
#include <functional>

namespace {

// Appends whole numbered lines until the text holds at least bytes UTF-16 characters, so it
// overshoots by up to one line; with bytes of zero or less it returns an empty string.
QString Paragraphs(int i, int bytes, bool html)
{
    QString text;
    for (int line = 0; text.size() < bytes; ++line)
        text += html ? QStringLiteral("<p>Line %1 of <b>message</b> %2, some ordinary text.</p>\r\n").arg(line).arg(i)
                     : QStringLiteral("Line %1 of message %2, some ordinary text.\r\n").arg(line).arg(i);
    return text;
}

} // namespace

CStoreImage BuildMailStore(const CStoreBuilderOptions& options, uint32_t folderCount, uint32_t messageCount)
{
    CStoreBuilder builder(options);
    const bool ansi = builder.IsAnsi();
    CMailStoreWriter writer(builder, QStringLiteral("Synthetic store"));
    std::vector<uint32_t> folders;
    for (uint32_t f = 0; f < folderCount; ++f) {
        // Every fourth folder is filed inside the one before it.
        const uint32_t parent = (f % 4 == 3) ? folders.back() : kMailIpmSubtreeNid;
        folders.push_back(writer.AddFolder(parent, QStringLiteral("Folder %1").arg(f, 3, 10, QLatin1Char('0'))));
    }
    // Message i is delivered 600 seconds (600 * 10,000,000 FILETIME ticks) after message i - 1, so
    // message 6 lands one hour after this base.
    const uint64_t base = FileTimeOfUtc(2010, 1, 1, 0, 0, 0);
    // Checking folders.empty() also keeps the modulus below from being zero when folderCount is 0.
    for (uint32_t i = 0; i < messageCount && !folders.empty(); ++i) {
        CTestMessage message;
        message.subject = QStringLiteral("Message %1").arg(i);
        message.senderName = QStringLiteral("Sender %1").arg(i % 97);
        message.senderAddress = QStringLiteral("sender%1@example.com").arg(i % 97);
        message.displayTo = QStringLiteral("Reader %1; Reader %2").arg(i % 13).arg(i % 7);
        message.deliveryTime = base + uint64_t(i) * 600 * 10'000'000;
        // Bit 0x01 goes on every third message and 0x10 on every fifth, so message 15 gets 0x11
        // and message 7 gets 0.
        message.flags = (i % 3 == 0 ? 0x01u : 0u) | (i % 5 == 0 ? 0x10u : 0u);
        message.importance = i % 3;
        // Folders fill unevenly: the first of every three takes a double share.
        // Messages arrive in turn, as mail does, so each folder's NIDs are
        // spread over the whole range.
        const uint32_t slot = i % (folderCount + (folderCount + 2) / 3);
        const uint32_t folder = slot < folderCount ? slot : (slot - folderCount) * 3;
        writer.AddMessage(folders[folder], MessageNodeContent(message, ansi));
    }
    writer.Finish();
    return builder.Build();
}

// The same i always yields the same item. For i = 100 the body target is 2048 + 3700 % 2048 = 3700
// characters.
CTestMailItem SyntheticMailItem(int i, int maxAttachmentBytes)
{
    CTestMailItem item;
    item.subject = QStringLiteral("Message %1").arg(i);
    item.senderName = QStringLiteral("Sender %1").arg(i % 97);
    item.senderAddress = QStringLiteral("sender%1@example.com").arg(i % 97);
    item.deliveryTime = FileTimeOfUtc(2018, 3, 6, 21, 9, i % 60);
    item.recipients.push_back({QStringLiteral("Reader"), QStringLiteral("reader@example.com"), 1});
    const int bodyBytes = 2048 + (i * 37) % 2048;
    // Every third item carries a UTF-8 HTML body and no plain body; the rest carry only the plain
    // one.
    if (i % 3 == 0)
        item.html = (QStringLiteral("<html><body>") + Paragraphs(i, bodyBytes, true) + QStringLiteral("</body></html>")).toUtf8();
    else
        item.body = Paragraphs(i, bodyBytes, false);
    if (i % 10 == 0) {
        // The size runs from a tenth of maxAttachmentBytes up to just under maxAttachmentBytes,
        // and maxAttachmentBytes must be positive. For example, with 10000 and i = 10 the size is
        // 1000 + 79190 % 9000 = 8190 bytes.
        const int least = maxAttachmentBytes / 10;
        QByteArray data(least + (i * 7919) % (maxAttachmentBytes - least), Qt::Uninitialized);
        // The bytes follow a fixed pattern of k and i, so a saved copy can be compared byte for
        // byte.
        for (qsizetype k = 0; k < data.size(); ++k)
            data[k] = static_cast<char>((k * 131 + i) & 0xFF);
        item.attachments.push_back({QStringLiteral("data%1.bin").arg(i), data, 1u, nullptr});
    }
    // Every fiftieth index is also a tenth, so these items hold the file attachment first and the
    // embedded message second.
    if (i % 50 == 0) {
        CTestMailItem inner;
        inner.subject = QStringLiteral("Forwarded %1").arg(i);
        inner.senderName = QStringLiteral("Inner sender");
        inner.senderAddress = QStringLiteral("inner@example.com");
        inner.body = Paragraphs(i, 1024, false);
        // The embedded attachment has no data bytes, and the shared pointer holds a copy of inner.
        item.attachments.push_back({inner.subject, {}, 5u, std::make_shared<CTestMailItem>(inner)});
    }
    return item;
}

namespace {

CStoreImage BuildItemStore(const CStoreBuilderOptions& options, uint32_t messagesPerFolder, uint32_t messageCount,
                           const std::function<CTestMailItem(int)>& makeItem)
{
    CStoreBuilder builder(options);
    CMailStoreWriter writer(builder, QStringLiteral("Synthetic mail"));
    // Clamping to at least 1 avoids a zero modulus. With 100 per folder and 250 messages, folders
    // 0000, 0001 and 0002 get 100, 100 and 50 messages.
    const uint32_t perFolder = std::max<uint32_t>(messagesPerFolder, 1);
    uint32_t folder = 0;
    for (uint32_t i = 0; i < messageCount; ++i) {
        // At i = 0 this always holds, so folder is set to a real folder before the first
        // AddMessage.
        if (i % perFolder == 0)
            folder = writer.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Folder %1").arg(i / perFolder, 4, 10, QLatin1Char('0')));
        writer.AddMessage(folder, MailItemNodeContent(makeItem(static_cast<int>(i)), builder.IsAnsi()));
    }
    writer.Finish();
    return builder.Build();
}

} // namespace

CStoreImage BuildMailItemStore(const CStoreBuilderOptions& options, uint32_t messagesPerFolder,
                               uint32_t messageCount, int maxAttachmentBytes)
{
    // maxAttachmentBytes is captured by value, so the generator does not depend on the caller's
    // variable.
    return BuildItemStore(options, messagesPerFolder, messageCount,
                          [maxAttachmentBytes](int i) { return SyntheticMailItem(i, maxAttachmentBytes); });
}

CTestMailItem ShortMailItem(int i)
{
    CTestMailItem item;
    item.subject = QStringLiteral("Short message %1").arg(i);
    item.senderName = QStringLiteral("Sender %1").arg(i % 97);
    item.senderAddress = QStringLiteral("sender%1@example.com").arg(i % 97);
    // Minute and second use different moduli (60 and 59), so the timestamps of consecutive items
    // do not repeat in step.
    item.deliveryTime = FileTimeOfUtc(2019, 5, 14, 8, i % 60, i % 59);
    item.recipients.push_back({QStringLiteral("Reader %1").arg(i % 13), QStringLiteral("reader%1@example.com").arg(i % 13), 1});
    item.recipients.push_back({QStringLiteral("Copy %1").arg(i % 7), QStringLiteral("copy%1@example.com").arg(i % 7), 2});
    // Paragraphs stops after the line that crosses 400 characters, so truncate trims the body to
    // exactly 400.
    QString body = Paragraphs(i, 400, false);
    body.truncate(400);
    item.body = body;
    return item;
}

CStoreImage BuildShortMailStore(const CStoreBuilderOptions& options, uint32_t messagesPerFolder, uint32_t messageCount)
{
    return BuildItemStore(options, messagesPerFolder, messageCount, &ShortMailItem);
}

CTestAttachment FileAttachment(const QString& name, const QByteArray& data)
{
    CTestAttachment attachment;
    attachment.name = name;
    attachment.data = data;
    attachment.method = 1u;
    return attachment;
}

// The empty QByteArray gives the first attachment a size of 0 in the attachment table.
CTestMailItem MailWithAnEmptyFile()
{
    CTestMailItem item;
    item.subject = QStringLiteral("Two files");
    item.senderName = QStringLiteral("Ann");
    item.senderAddress = QStringLiteral("ann@example.org");
    item.body = QStringLiteral("one empty, one not");
    item.deliveryTime = FileTimeOfUtc(2024, 3, 5, 6, 7, 8);
    item.recipients.push_back({QStringLiteral("Bob"), QStringLiteral("bob@example.org"), 1});
    item.attachments = {FileAttachment(QStringLiteral("empty.txt"), QByteArray()),
                        FileAttachment(QStringLiteral("one.txt"), "one\n")};
    return item;
}

// Returns the result of WriteToFile. The items' texts are encoded for an ANSI or Unicode store
// according to how the builder reports the chosen layout.
bool WriteInboxStore(const QString& path, const QString& storeName, const std::vector<CTestMailItem>& items,
                     StoreLayout layout)
{
    CStoreBuilderOptions options;
    options.layout = layout;
    CStoreBuilder builder(options);
    CMailStoreWriter writer(builder, storeName);
    const uint32_t inbox = writer.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
    for (const CTestMailItem& item : items)
        writer.AddMessage(inbox, MailItemNodeContent(item, builder.IsAnsi()));
    writer.Finish();
    return builder.Build().WriteToFile(path);
}
