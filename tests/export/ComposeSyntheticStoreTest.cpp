// Stores made for the cases the sample stores lack, composed message by
// message and read back by Python's email package: texts in code pages 1251
// and 932, attachment data that looks like something else, nesting, and a
// message that contains itself.
#include "ComposeEveryItem.h"
#include "StoreTestSupport.h"

#include "export/ExportMessageWriter.h"
#include "platform/FullDisk.h"
#include "platform/ItemGrid.h"
#include "platform/MailPreviewModel.h"
#include "platform/PropertyGridModel.h"
#include "platform/SpillBuffer.h"
#include "properties/ItemRendering.h"
#include "store/ItemRowRef.h"
#include "store/OstStore.h"

#include "MailStoreWriter.h"
#include "StoreBuilder.h"
#include "TestMailItem.h"
#include "TestMessage.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <map>
#include <memory>
#include <sys/resource.h>

namespace {

// Reads all the given EMLs in one Python process and returns its JSON object, which is keyed by
// path. If the script fails, times out or prints nothing parseable, the result is an empty object,
// and every lookup on it gives an empty object that fails the checks.
QJsonObject ReadWithPython(const QStringList& paths)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(OST_SOURCE_DIR "/tests/export/read_eml.py")} + paths);
    // Waits at most 120000 ms, which is two minutes, for the whole batch.
    python.waitForFinished(120000);
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

QString Sha1(const QByteArray& data)
{
    // Lowercase hex, compared as text with the sha1 field reported for each part.
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

// The attachment method is 1 unless a caller passes another value or none.
CTestAttachment File(const QString& name, const QByteArray& data, std::optional<uint32_t> method = 1u)
{
    CTestAttachment attachment;
    attachment.name = name;
    attachment.data = data;
    attachment.method = method;
    return attachment;
}

// The sender address and delivery time are the same for every item, so each message's date can be
// checked against one number (see the date check below).
CTestMailItem Item(const QString& subject, const QString& senderName, const QString& body, uint32_t codePage = 0)
{
    CTestMailItem item;
    item.subject = subject;
    item.senderName = senderName;
    item.senderAddress = QStringLiteral("sender@example.org");
    item.body = body;
    item.deliveryTime = FileTimeOfUtc(2024, 3, 5, 6, 7, 8);
    item.codePage = codePage;
    return item;
}

// Four bytes that read as the NID of the recipient table, and a file whose
// bytes 2-3 are a property context's signature.
const QByteArray kFourBytes("\x92\x06\x00\x00", 4);
// The explicit sizes keep the zero bytes, where the plain char* constructor would stop at the
// first one.
const QByteArray kEightBytes("\x21\x00\x00\x00\x08\x00\x00\x00", 8);
const QByteArray kLooksLikeContext("\x01\x02\xEC\xBC payload that is a file", 28);

// The order is fixed: the test below reads messages[0] to messages[3] as the Cyrillic, Japanese,
// small-data and nested items.
std::vector<CTestMailItem> Items()
{
    std::vector<CTestMailItem> items;
    CTestMailItem cyrillic = Item(QStringLiteral("Привет, мир"), QStringLiteral("Иван Петров"),
                                  QStringLiteral("Тело письма"), 1251);
    // Recipient type 1 is expected under To and type 2 under Cc, so the two language items cover
    // both fields.
    cyrillic.recipients.push_back({QStringLiteral("Мария"), QStringLiteral("maria@example.ru"), 1});
    cyrillic.attachments.push_back(File(QStringLiteral("отчёт.txt"), QByteArray("report")));
    items.push_back(cyrillic);

    CTestMailItem japanese = Item(QStringLiteral("会議の件"), QStringLiteral("山田太郎"), QStringLiteral("本文です"), 932);
    japanese.recipients.push_back({QStringLiteral("佐藤"), QStringLiteral("sato@example.jp"), 2});
    japanese.attachments.push_back(File(QStringLiteral("資料.txt"), QByteArray("shiryou")));
    items.push_back(japanese);

    CTestMailItem data = Item(QStringLiteral("Small data"), QStringLiteral("Ann"), QStringLiteral("four files"));
    data.attachments.push_back(File(QStringLiteral("four.bin"), kFourBytes));
    data.attachments.push_back(File(QStringLiteral("empty.bin"), QByteArray()));
    data.attachments.push_back(File(QStringLiteral("eight.bin"), kEightBytes));
    data.attachments.push_back(File(QStringLiteral("context.dat"), kLooksLikeContext));
    items.push_back(data);

    // Built innermost first, so each level already holds its attachment when the level above
    // embeds it.
    CTestMailItem level3 = Item(QStringLiteral("Level 3"), QStringLiteral("Ann"), QStringLiteral("deepest"));
    level3.attachments.push_back(File(QStringLiteral("deep.txt"), QByteArray("at the bottom")));
    CTestMailItem level2 = Item(QStringLiteral("Level 2"), QStringLiteral("Ann"), QStringLiteral("two"));
    level2.attachments.push_back(EmbeddedMessage(QStringLiteral("Level 3"), level3));
    CTestMailItem level1 = Item(QStringLiteral("Level 1"), QStringLiteral("Ann"), QStringLiteral("one"));
    level1.attachments.push_back(EmbeddedMessage(QStringLiteral("Level 2"), level2));
    CTestMailItem outer = Item(QStringLiteral("Outer"), QStringLiteral("Ann"), QStringLiteral("top"));
    outer.attachments.push_back(EmbeddedMessage(QStringLiteral("Level 1"), level1));
    items.push_back(outer);
    return items;
}

// The store with the items above in one folder, then the message that
// contains itself; returns the NIDs in that order.
std::vector<uint32_t> WriteStore(StoreLayout layout, const QString& path)
{
    // The same items are written for every layout; IsAnsi below picks how their strings are
    // stored.
    CStoreBuilderOptions options;
    options.layout = layout;
    CStoreBuilder builder(options);
    CMailStoreWriter writer(builder, QStringLiteral("Composed"));
    const uint32_t folder = writer.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
    std::vector<uint32_t> nids;
    // The NIDs come back in Items() order, so index i in the test matches Items()[i].
    for (const CTestMailItem& item : Items())
        nids.push_back(writer.AddMessage(folder, MailItemNodeContent(item, builder.IsAnsi())));
    const CTestMailItem self = Item(QStringLiteral("Myself"), QStringLiteral("Ann"), QStringLiteral("again"));
    // The self-containing message starts as an ordinary message so that it has a node in the
    // folder.
    const uint32_t selfNid = writer.AddMessage(folder, MailItemNodeContent(self, builder.IsAnsi()));
    const auto [bidData, bidSub] = WriteSelfContainingMessage(builder, self);
    // Points selfNid's node entry at the blocks WriteSelfContainingMessage wrote, so reading that
    // NID gives the message that holds itself.
    builder.AddNodeEntry(selfNid, bidData, bidSub, folder);
    nids.push_back(selfNid);
    // Finish completes the mail structure before Build writes the store.
    writer.Finish();
    EXPECT_TRUE(builder.Build().WriteToFile(path));
    return nids;
}

QJsonArray Attachments(const QJsonObject& message)
{
    QJsonArray out;
    const QJsonArray parts = message.value("parts").toArray();
    // Starts at 1 because part 0 is the body text, which the test reads for the item's body.
    for (qsizetype i = 1; i < parts.size(); ++i)
        out.append(parts[i]);
    return out;
}

void ExpectNoDefects(const QJsonObject& message)
{
    EXPECT_TRUE(message.value("defects").toArray().isEmpty());
    for (const QJsonValue& part : message.value("parts").toArray()) {
        // The attachment's filename tells which part had defects.
        EXPECT_TRUE(part.toObject().value("defects").toArray().isEmpty()) << part.toObject().value("filename").toString().toStdString();
        // Recurses into embedded messages, so a defect at any depth fails the test.
        if (part.toObject().contains("message"))
            ExpectNoDefects(part.toObject().value("message").toObject());
    }
}

class ComposeSyntheticStore : public testing::TestWithParam<StoreLayout>
{
};

TEST_P(ComposeSyntheticStore, EveryMessageReadsBackExact)
{
    QTemporaryDir dir;
    const QString storePath = dir.filePath(QStringLiteral("composed.pst"));
    const std::vector<uint32_t> nids = WriteStore(GetParam(), storePath);
    // Composing runs in a fresh work folder; the end of the test checks that it is left empty.
    const QString workFolder = NewWorkFolder();
    std::vector<CComposedRow> composed;
    ASSERT_TRUE(ComposeEveryItem(storePath, workFolder, dir.path(), composed));
    std::map<uint32_t, QString> emlOf;
    for (const CComposedRow& item : composed) {
        EXPECT_TRUE(item.error.isEmpty()) << item.error.toStdString();
        // Keyed by NID, so emlOf has one entry per distinct NID, and the size check below needs
        // all five written messages.
        emlOf[item.nid] = item.eml;
    }
    ASSERT_EQ(emlOf.size(), nids.size());
    QStringList paths;
    // Paths follow the write order, so messages[i] lines up with the NIDs and with Items().
    for (uint32_t nid : nids)
        paths.append(emlOf[nid]);
    const QJsonObject read = ReadWithPython(paths);
    std::vector<QJsonObject> messages;
    for (const QString& path : paths) {
        messages.push_back(read.value(path).toObject());
        SCOPED_TRACE(path.toStdString());
        ExpectNoDefects(messages.back());
        // Only 7-bit header bytes means the Cyrillic and Japanese subjects and names had to be
        // encoded, not written raw.
        EXPECT_TRUE(messages.back().value("head_is_7bit").toBool());
    }

    // Texts in the item's code page, attachment names in their parent's.
    const std::vector<CTestMailItem> items = Items();
    // Only the first two items, the Cyrillic and Japanese ones, carry recipients and code pages.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(items[i].subject.toStdString());
        const QJsonObject& message = messages[i];
        EXPECT_EQ(message.value("subject").toString(), items[i].subject);
        EXPECT_TRUE(message.value("from").toString().contains(items[i].senderName)) << message.value("from").toString().toStdString();
        EXPECT_TRUE(message.value("parts").toArray().at(0).toObject().value("text").toString().contains(items[i].body));
        // The recipient table's row stands under its own type.
        const char* field = items[i].recipients[0].type == 2 ? "cc" : "to";
        const QString recipients = message.value(field).toArray().at(0).toString();
        EXPECT_TRUE(recipients.contains(items[i].recipients[0].name)) << field << recipients.toStdString();
        const QJsonObject file = Attachments(message).at(0).toObject();
        EXPECT_EQ(file.value("filename").toString(), items[i].attachments.at(0).name);
        EXPECT_EQ(file.value("sha1").toString(), Sha1(items[i].attachments.at(0).data));
        // 2024-03-05 06:07:08 UTC in Unix seconds: 1,709,596,800 for midnight that day plus 21,600
        // + 420 + 8.
        EXPECT_EQ(message.value("date").toDouble(), 1'709'618'828.0);
    }

    // Small values, no bytes at all and a file that looks like a message
    // are the files' bytes.
    const QJsonArray data = Attachments(messages[2]);
    ASSERT_EQ(data.size(), 4);
    const QByteArray expected[] = {kFourBytes, QByteArray(), kEightBytes, kLooksLikeContext};
    for (qsizetype i = 0; i < 4; ++i) {
        EXPECT_EQ(data.at(i).toObject().value("filename").toString(), items[2].attachments[i].name);
        // None of the four files may be read as an embedded message, including the one whose bytes
        // start like a property context.
        EXPECT_EQ(data.at(i).toObject().value("type").toString() == "message/rfc822", false);
        EXPECT_EQ(data.at(i).toObject().value("sha1").toString(), Sha1(expected[i]));
    }

    // Three embedded levels, the file at the bottom intact.
    QJsonObject level = messages[3];
    for (const char* subject : {"Level 1", "Level 2", "Level 3"}) {
        const QJsonArray attachments = Attachments(level);
        ASSERT_EQ(attachments.size(), 1) << subject;
        EXPECT_EQ(attachments.at(0).toObject().value("type").toString(), QStringLiteral("message/rfc822"));
        // Descends into the embedded message just checked, so the next pass looks at its
        // attachments.
        level = attachments.at(0).toObject().value("message").toObject();
        EXPECT_EQ(level.value("subject").toString(), QLatin1String(subject));
    }
    const QJsonArray bottom = Attachments(level);
    ASSERT_EQ(bottom.size(), 1);
    EXPECT_EQ(bottom.at(0).toObject().value("filename").toString(), QStringLiteral("deep.txt"));
    EXPECT_EQ(bottom.at(0).toObject().value("sha1").toString(), Sha1("at the bottom"));

    // The message inside itself is attached once, as its raw data.
    const QJsonArray self = Attachments(messages[4]);
    EXPECT_EQ(messages[4].value("subject").toString(), QStringLiteral("Myself"));
    ASSERT_EQ(self.size(), 1);
    EXPECT_NE(self.at(0).toObject().value("type").toString(), QStringLiteral("message/rfc822"));
    // A non-zero size shows the raw data was kept, not dropped.
    EXPECT_GT(self.at(0).toObject().value("size").toInt(), 0);

    // Every file the composer left in the work folder was moved or removed, including the
    // attachment data of the nested items.
    EXPECT_TRUE(QDir(workFolder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QDir(workFolder).removeRecursively();
}

QJsonObject ReadOne(const QString& path)
{
    // A path missing from the reader's answer yields an empty object.
    return ReadWithPython({path}).value(path).toObject();
}

QStringList Strings(const QJsonValue& value)
{
    // Entries that are not strings become empty QStrings, so a recipient without an address
    // compares equal to QString().
    QStringList out;
    for (const QJsonValue& item : value.toArray())
        out.append(item.toString());
    return out;
}

// Messages without transport headers but one, whose fields come from the
// item itself: recipients of every type (one with no internet address, as
// Exchange-only ones are), as many as push the table's rows out of its heap
// into blocks of their own, a sender beside headers whose From is empty, and
// an embedded message of many properties.
struct FieldItems
{
    // Each field holds the NID of one message written by WriteFieldStore.
    uint32_t readers = 0;
    uint32_t crowd = 0;
    uint32_t emptyFrom = 0;
    uint32_t embedding = 0;
};

// Types alternate below, so 150 recipients go under To and 150 under Cc.
constexpr int kCrowdSize = 300;
constexpr int kEmbeddedValues = 12;
// With the defaults the embedded message holds 12 × 3000 = 36,000 bytes of extra values.
constexpr int kEmbeddedValueSize = 3000;

// embeddedValues: how many kEmbeddedValueSize values the embedded message holds.
FieldItems WriteFieldStore(StoreLayout layout, const QString& path, int embeddedValues = kEmbeddedValues)
{
    CStoreBuilderOptions options;
    options.layout = layout;
    CStoreBuilder builder(options);
    const bool ansi = builder.IsAnsi();
    CMailStoreWriter writer(builder, QStringLiteral("Fields"));
    const uint32_t folder = writer.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
    FieldItems nids;

    CTestMailItem readers = Item(QStringLiteral("Two readers"), QStringLiteral("Ann"), QStringLiteral("body"));
    // Two To, two Cc (one without an address) and one type-3 row, expected under Bcc; "Doe; John"
    // checks that a name holding the separator stays one recipient.
    readers.recipients = {{QStringLiteral("Reader 8"), QStringLiteral("reader8@example.org"), 1},
                          {QStringLiteral("Doe; John"), QStringLiteral("john@example.org"), 1},
                          {QStringLiteral("Reader 1"), QStringLiteral("copy1@example.org"), 2},
                          {QStringLiteral("Exchange Only"), QString(), 2},
                          {QStringLiteral("Hidden Reader"), QStringLiteral("hidden@example.org"), 3}};
    CNodeContent readersNode = MailItemNodeContent(readers, ansi);
    // These display texts name only part of the table, and the second names the Cc rows. The
    // expected fields come from the table rows, so the texts must add nobody.
    readersNode.SetString(0x0E04, QStringLiteral("Reader 8"), ansi);
    readersNode.SetString(0x0E03, QStringLiteral("Reader 1; Exchange Only"), ansi);
    nids.readers = writer.AddMessage(folder, readersNode);

    CTestMailItem crowd = Item(QStringLiteral("Crowd"), QStringLiteral("Ann"), QStringLiteral("body"));
    // Odd i is type 2 (Cc) and even i is type 1 (To): Person 0 goes under To and Person 299 under
    // Cc.
    for (int i = 0; i < kCrowdSize; ++i)
        crowd.recipients.push_back({QStringLiteral("Person %1").arg(i), QStringLiteral("p%1@example.org").arg(i),
                                    i % 2 ? 2u : 1u});
    nids.crowd = writer.AddMessage(folder, MailItemNodeContent(crowd, ansi));

    CTestMailItem emptyFrom = Item(QStringLiteral("Empty from"), QStringLiteral("Ann Sender"), QStringLiteral("body"));
    emptyFrom.senderAddress = QStringLiteral("ann@example.org");
    CNodeContent emptyFromNode = MailItemNodeContent(emptyFrom, ansi);
    // A header block whose From is empty; the test expects the sender's name and address there
    // instead.
    emptyFromNode.SetString(0x007D, QStringLiteral("From: \r\nTo: reader8@example.org\r\nSubject: Empty from\r\n"),
                            ansi);
    nids.emptyFrom = writer.AddMessage(folder, emptyFromNode);

    CTestMailItem embedding = Item(QStringLiteral("Embedding"), QStringLiteral("Ann"), QStringLiteral("outer"));
    embedding.attachments.push_back(EmbeddedMessage(QStringLiteral("Inner"), Item(QStringLiteral("Inner"), QStringLiteral("Ann"),
                                                                            QStringLiteral("inner"))));
    CNodeContent embeddingNode = MailItemNodeContent(embedding, ansi);
    // Reaches the embedded message's own node through the outer message's first child and that
    // child's first child.
    CNodeContent& inner = *embeddingNode.children.at(0).node->children.at(0).node;
    for (int i = 0; i < embeddedValues; ++i)
        inner.SetBinary(static_cast<uint16_t>(0x6700 + i), std::vector<uint8_t>(kEmbeddedValueSize, static_cast<uint8_t>(i)));
    nids.embedding = writer.AddMessage(folder, embeddingNode);

    writer.Finish();
    EXPECT_TRUE(builder.Build().WriteToFile(path));
    return nids;
}

// Each row of the recipient table under To, Cc or Bcc by its type, once;
// the display texts add nobody the table has. An empty From of the
// transport headers gives way to the sender.
TEST_P(ComposeSyntheticStore, FieldsComeFromTheItemEachOnce)
{
    QTemporaryDir dir;
    const QString storePath = dir.filePath(QStringLiteral("fields.pst"));
    // The field store is written fresh for the layout this instance runs with.
    const FieldItems nids = WriteFieldStore(GetParam(), storePath);
    const QString workFolder = NewWorkFolder();
    std::vector<CComposedRow> composed;
    ASSERT_TRUE(ComposeEveryItem(storePath, workFolder, dir.path(), composed));
    std::map<uint32_t, QString> emlOf;
    for (const CComposedRow& item : composed)
        emlOf[item.nid] = item.eml;

    const QJsonObject readers = ReadOne(emlOf[nids.readers]);
    // Each of To, Cc and Bcc appears once as a field, however many recipients it lists.
    EXPECT_EQ(readers.value("to").toArray().size(), 1);
    EXPECT_EQ(readers.value("cc").toArray().size(), 1);
    EXPECT_EQ(readers.value("bcc").toArray().size(), 1);
    // The addresses follow the table rows in order, and the two To names count as two, with the
    // semicolon inside "Doe; John".
    EXPECT_EQ(Strings(readers.value("to_addresses")),
              (QStringList{QStringLiteral("reader8@example.org"), QStringLiteral("john@example.org")}));
    // The Exchange-only recipient stays in Cc with an empty address, and its name appears in the
    // field text.
    EXPECT_EQ(Strings(readers.value("cc_addresses")), (QStringList{QStringLiteral("copy1@example.org"), QString()}));
    EXPECT_TRUE(readers.value("cc").toArray().at(0).toString().contains(QStringLiteral("Exchange Only")));
    EXPECT_EQ(Strings(readers.value("bcc_addresses")), QStringList{QStringLiteral("hidden@example.org")});

    const QJsonObject emptyFrom = ReadOne(emlOf[nids.emptyFrom]);
    // The address and name come from the item's sender, not from the empty From in the headers.
    EXPECT_EQ(Strings(emptyFrom.value("from_addresses")), QStringList{QStringLiteral("ann@example.org")});
    EXPECT_TRUE(emptyFrom.value("from").toString().contains(QStringLiteral("Ann Sender")));

    const QJsonObject crowd = ReadOne(emlOf[nids.crowd]);
    const QStringList to = Strings(crowd.value("to_addresses"));
    const QStringList cc = Strings(crowd.value("cc_addresses"));
    // All 300 rows are present, split evenly, even though rows this many are kept in blocks
    // outside the table's heap.
    EXPECT_EQ(to.size(), kCrowdSize / 2);
    EXPECT_EQ(cc.size(), kCrowdSize / 2);
    EXPECT_EQ(to.value(0), QStringLiteral("p0@example.org"));
    EXPECT_EQ(cc.value(kCrowdSize / 2 - 1), QStringLiteral("p%1@example.org").arg(kCrowdSize - 1));
    QDir(workFolder).removeRecursively();
}

// An item whose property context cannot be read (a damaged block) after a
// good one shows and carries nothing of the good one: an empty grid and
// header, no body, kind 0; a save run reports it as not composed.
TEST_P(ComposeSyntheticStore, UnreadableItemShowsNothingOfTheOneBefore)
{
    QTemporaryDir dir;
    const QString storePath = dir.filePath(QStringLiteral("fields.pst"));
    const FieldItems nids = WriteFieldStore(GetParam(), storePath);
    // The store is driven by hand here, so the viewer's renderer, preview and property grid can be
    // attached as well.
    COstStore store(NewWorkFolder());
    ASSERT_TRUE(store.Open(storePath));
    CExportMessageWriter writer;
    CItemRendering renderer;
    CMailPreviewModel preview;
    CPropertyGridModel properties;
    CItemGrid grid;
    store.m_pMessageWriter = &writer;
    store.m_pRenderer = &renderer;
    store.m_pPreview = &preview;
    store.m_pPropertyGrid = &properties;
    const CItemRowRef good = ItemRowOf(store, nids.readers);
    ASSERT_NE(good.bidData, 0u);
    // The NID and BID are moved away from the good item's, so this row's property context cannot
    // be read.
    const CItemRowRef damaged{good.nid + 0x400, good.bidData + 0x1000000, 0};

    // One store serves both modes, and in each pass the damaged row follows the good item just
    // shown, so anything left over from that item would show.
    for (const bool viewer : {true, false}) {
        SCOPED_TRACE(viewer ? "viewer" : "saving");
        // A grid turns on viewer mode; nullptr selects saving mode.
        store.SetPreviewMode(viewer ? &grid : nullptr);
        // The good item is shown first so that its headers, preview and properties exist and could
        // leak into the next item.
        EXPECT_FALSE(store.ShowItem(0, &good).isEmpty());
        EXPECT_FALSE(store.m_strHeaderTo.isEmpty());
        if (viewer) {
            EXPECT_TRUE(preview.GetToText().contains(QStringLiteral("Reader 8")));
            EXPECT_GT(properties.GetRowCount(), 0u);
        }
        EXPECT_TRUE(store.ShowItem(0, &damaged).isEmpty());
        EXPECT_FALSE(store.m_strComposeError.isEmpty());
        // The joined string is empty only if To, Cc and Bcc are all empty.
        EXPECT_EQ(store.m_strHeaderTo + store.m_strHeaderCc + store.m_strHeaderBcc, QString());
        EXPECT_TRUE(store.m_composeInput.m_strTextBodyFile.isEmpty());
        EXPECT_TRUE(store.m_strRtfPreviewFile.isEmpty());
        EXPECT_EQ(store.m_itemInfo.m_strType, QStringLiteral("EMAIL"));
        EXPECT_TRUE(store.m_itemInfo.m_strMessageClass.isEmpty());
        if (viewer) {
            EXPECT_EQ(preview.GetToText() + preview.GetCcText() + preview.GetBccText(), QString());
            EXPECT_EQ(properties.GetRowCount(), 0u);
            // The preview of the failed item must not keep the good item's plain-text body.
            EXPECT_NE(preview.GetBody(), CMailPreviewModel::Body::PlainText);
            EXPECT_TRUE(preview.GetAttachmentNames().isEmpty());
        }
    }
    // grid is declared after store and so is destroyed first; this clears the store's pointer to
    // it.
    store.SetPreviewMode(nullptr);
}

// A work folder that cannot take an attachment's bytes (here: a file size
// limit smaller than the embedded message's data, far larger than the
// message composed from it) fails the item, with the attachment named; it
// never goes out with the attachment cut short. Only data too big to be held
// in memory goes through the work folder.
TEST_P(ComposeSyntheticStore, AttachmentThatCannotBeWrittenFailsTheItem)
{
    QTemporaryDir dir;
    const QString storePath = dir.filePath(QStringLiteral("fields.pst"));
    // One more value than kHeldAttachmentLimit holds, so the inner message's data goes past the
    // in-memory limit and must go through the work folder. For a limit of 30,000 bytes, 11 values
    // give 33,000 bytes against a 15,000-byte cap.
    const int values = static_cast<int>(kHeldAttachmentLimit / kEmbeddedValueSize) + 1;
    const FieldItems nids = WriteFieldStore(GetParam(), storePath, values);
    const QString workFolder = NewWorkFolder();
    std::vector<CComposedRow> composed;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // With SIGXFSZ ignored, a write past the file size cap fails with an error instead of ending
    // the test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    // Half the held limit: too small for the spilled attachment data, large enough for the
    // composed messages.
    limited.rlim_cur = kHeldAttachmentLimit / 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool opened = ComposeEveryItem(storePath, workFolder, dir.path(), composed);
    // The limit and the handler are restored before any ASSERT, so a failed assertion cannot
    // return early and leave the cap in place.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(opened);
    bool seen = false;
    for (const CComposedRow& item : composed) {
        // Only the embedding item is checked here; the other items are not required to fail.
        if (item.nid != nids.embedding)
            continue;
        seen = true;
        EXPECT_TRUE(item.eml.isEmpty());
        // The error names the attachment in quotes and ends with the work folder's text for a file
        // too large.
        EXPECT_TRUE(item.error.contains(QStringLiteral("\"Inner\""))) << item.error.toStdString();
        EXPECT_TRUE(item.error.endsWith(kWorkFileTooLargeText)) << item.error.toStdString();
    }
    EXPECT_TRUE(seen);
    // No part of the cut-short attachment file is left behind.
    EXPECT_TRUE(QDir(workFolder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QDir(workFolder).removeRecursively();
}

// Every test of the suite runs once per layout: Ansi, Unicode and Unicode4K.
INSTANTIATE_TEST_SUITE_P(Layouts, ComposeSyntheticStore,
                         testing::Values(StoreLayout::Ansi, StoreLayout::Unicode, StoreLayout::Unicode4K),
                         [](const testing::TestParamInfo<StoreLayout>& info) {
                             // Gives each instance a readable name for its layout instead of an
                             // index.
                             return std::string(info.param == StoreLayout::Ansi      ? "Ansi"
                                                : info.param == StoreLayout::Unicode ? "Unicode"
                                                                                     : "Unicode4K");
                         });

} // namespace
