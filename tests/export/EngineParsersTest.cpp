// The parsers the engine trusts nothing to: record frames, the property dump,
// the item info file and the recipients of the EML.
#include "EngineTestItem.h"
#include "EngineTestSupport.h"

#include "MailTestSupport.h"

#include "engine/EngineItem.h"
#include "engine/HeaderText.h"
#include "engine/ItemInfoFile.h"
#include "engine/ItemWriters.h"
#include "engine/MessageProperties.h"
#include "engine/PropertyDump.h"
#include "platform/EngineFrames.h"
#include "store/ItemInfo.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(EngineFrames, FramesArriveWhateverTheChunksAndOversizeBreaksTheStream)
{
    const QByteArray stream = MakeEngineFrame(2, QByteArray::fromHex("01000000")) + MakeEngineFrame(16)
                            + MakeEngineFrame(4, QByteArray(kMaxEngineFrameSize, 'x'));
    EXPECT_EQ(stream.left(12), QByteArray::fromHex("020000000400000001000000"));
    CEngineFrameReader reader;
    QList<CEngineFrame> frames;
    for (char byte : stream) {
        reader.Append(&byte, 1);
        CEngineFrame frame;
        while (reader.Next(frame) == CEngineFrameReader::Result::Frame)
            frames.append(frame);
    }
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[0].kind, 2u);
    EXPECT_EQ(frames[1].kind, 16u);
    EXPECT_TRUE(frames[1].payload.isEmpty());
    EXPECT_EQ(frames[2].payload.size(), int(kMaxEngineFrameSize));

    EXPECT_TRUE(MakeEngineFrame(4, QByteArray(kMaxEngineFrameSize + 1, 'x')).isEmpty());
    CEngineFrameReader broken;
    broken.Append(QByteArray::fromHex("0400000001000100"));
    CEngineFrame frame;
    EXPECT_EQ(broken.Next(frame), CEngineFrameReader::Result::Broken);
    broken.Append(MakeEngineFrame(2, QByteArray(4, 0)));
    EXPECT_EQ(broken.Next(frame), CEngineFrameReader::Result::Broken);
}

TEST(PropertyDump, NamedPropertiesKeepTheirSetAndUnnamedHighIdsAreDropped)
{
    const QByteArray guid = "{00062008-0000-0000-C000-000000000046}";
    const QByteArray dump = DumpRecord(0x0037, 0x001F, "FAKE", Utf16Le("Hi")) + DumpRecord(0x8501, 0x0003, guid, "\x0a\0\0\0")
                          + DumpRecord(0x8123, 0x0003, "FAKE", "\1\0\0\0") + DumpRecord(0x0E07, 0x0003, "FAKE", QByteArray());
    QList<CDumpProperty> properties;
    QString reason;
    ASSERT_TRUE(ParsePropertyDump(dump, properties, reason));
    ASSERT_EQ(properties.size(), 3);
    EXPECT_EQ(properties[0].id, 0x0037);
    EXPECT_FALSE(properties[0].named);
    EXPECT_EQ(properties[0].value, Utf16Le("Hi"));
    EXPECT_EQ(properties[1].id, 0x8501);
    EXPECT_TRUE(properties[1].named);
    EXPECT_EQ(properties[1].guid, QString::fromLatin1(guid));
    EXPECT_EQ(properties[2].id, 0x0E07);
    EXPECT_TRUE(properties[2].value.isEmpty());
    EXPECT_TRUE(ParsePropertyDump(QByteArray(), properties, reason));
    EXPECT_TRUE(properties.isEmpty());
}

TEST(PropertyDump, ADumpThatIsNotWholeIsRefused)
{
    const QByteArray good = DumpRecord(0x0037, 0x001F, "FAKE", Utf16Le("Hi"));
    for (int cut = 1; cut < good.size(); ++cut) {
        QList<CDumpProperty> properties;
        QString reason;
        EXPECT_FALSE(ParsePropertyDump(good + good.left(cut), properties, reason)) << cut;
        EXPECT_FALSE(reason.isEmpty());
    }
    QList<CDumpProperty> properties;
    QString reason;
    EXPECT_FALSE(ParsePropertyDump(good.left(10) + QByteArray::fromHex("ffffffff"), properties, reason));
    EXPECT_FALSE(ParsePropertyDump(DumpRecord(1, 3, QByteArray(0xFFFF, 'n'), "abcd").left(100), properties, reason));
}

TEST(ItemInfoFile, TheSevenLinesAndTheTypedText)
{
    const QString text = QStringLiteral("CONTACT\r\nNO\r\n-5\r\nIPM.Contact<SUBJECT>Ann <SUBJECT> Lee\r\n1\r\n512\r\n-1\r\n"
                                        "<ITEM>FILE UNDER : Lee, Ann</ITEM>\r\n<ITEM>EMAIL1 : a@x</ITEM>\r\n");
    CItemInfoFile info;
    QString reason;
    ASSERT_TRUE(ParseItemInfoFile(Utf16Le(text), info, reason));
    EXPECT_EQ(info.type, "CONTACT");
    EXPECT_TRUE(info.rtfBodyPath.isEmpty());
    EXPECT_EQ(info.deliveryTime, -5);
    EXPECT_EQ(info.messageClass, "IPM.Contact");
    EXPECT_EQ(info.subject, "Ann <SUBJECT> Lee");
    EXPECT_EQ(info.iconIndex, 512);
    EXPECT_EQ(info.importance, -1);
    EXPECT_EQ(info.ItemLines(), QStringList({"FILE UNDER : Lee, Ann", "EMAIL1 : a@x"}));

    const QString reset = QStringLiteral("EMAIL\r\nNO\r\n0\r\nIPM.Note<SUBJECT>\r\n0\r\n0\r\n0\r\n");
    ASSERT_TRUE(ParseItemInfoFile(Utf16Le(reset), info, reason));
    EXPECT_TRUE(info.subject.isEmpty());
    EXPECT_TRUE(info.ItemLines().isEmpty());
}

// The recipient rows the program writes come back as they were, whatever
// their names and addresses hold, and the typed text after them stays whole.
TEST(ItemInfoFile, RecipientRowsComeBackAsWritten)
{
    CItemInfo written;
    written.m_strType = QStringLiteral("CALENDER");
    written.m_strItemText = QStringLiteral("<ITEM>LOCATION : Room 1</ITEM>\r\n");
    written.m_recipients = {{1, QStringLiteral("legal"), QStringLiteral(".hall@enron.com"), QString()},
                            {2, QStringLiteral("Tab\there\\t\r\nand <RECIPIENT>1\tx\ty"), QString(), QString()},
                            {3, QString(), QStringLiteral("a..b@example.com\\"), QString()},
                            {1, QStringLiteral(" Unknown "), QStringLiteral(" Unknown"), QStringLiteral("UNKNOWN\t")}};
    // Attached messages' rows, one message with none.
    written.m_attached = {
        {QStringLiteral("1.1"), {{2, QStringLiteral("Ann"), QStringLiteral("ann..lee@example.com"), QString()}}},
        {QStringLiteral("1"), {}},
        {QStringLiteral("2"),
         {{1, QStringLiteral("x\ty"), QString(), QString()}, {3, QString(), QStringLiteral("z@z"), QString()}}}};
    const QString text = written.FormatInfoText();
    CItemInfoFile info;
    QString reason;
    ASSERT_TRUE(ParseItemInfoFile(Utf16Le(text), info, reason)) << reason.toStdString();
    const auto expectRows = [](const QList<CInfoRecipient>& got, const QList<CItemRecipient>& rows) {
        ASSERT_EQ(got.size(), rows.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, static_cast<int>(rows[i].m_nType));
            EXPECT_EQ(got[i].name, rows[i].m_strName);
            EXPECT_EQ(got[i].address, rows[i].m_strAddress);
            EXPECT_EQ(got[i].addressType, rows[i].m_strAddressType);
        }
    };
    expectRows(info.recipients, written.m_recipients);
    ASSERT_EQ(info.attached.size(), written.m_attached.size());
    for (qsizetype i = 0; i < info.attached.size(); ++i) {
        EXPECT_EQ(info.attached[i].path, written.m_attached[i].m_strPath);
        expectRows(info.attached[i].recipients, written.m_attached[i].m_recipients);
    }
    EXPECT_EQ(info.ItemLines(), QStringList({"LOCATION : Room 1"}));

    // A recipient line short of a field or of a known type is damage, and
    // an attached message's line without a path of numbers from 1.
    const QString fixed = QStringLiteral("EMAIL\r\nNO\r\n0\r\nIPM.Note<SUBJECT>s\r\n0\r\n0\r\n0\r\n");
    for (const char* line : {"<RECIPIENT>1\tname\r\n", "<RECIPIENT>4\tname\ta@b\r\n", "<RECIPIENT>1\ta\tb\tc\td\r\n",
                             "<RECIPIENT>1\tname\ta@b", "<ATTACHED>\r\n", "<ATTACHED>0\r\n", "<ATTACHED>1..2\r\n",
                             "<ATTACHED>1.x\r\n", "<ATTACHED>1"})
        EXPECT_FALSE(ParseItemInfoFile(Utf16Le(fixed + QLatin1String(line)), info, reason)) << line;
}

TEST(ItemInfoFile, GarbledFilesAreRefused)
{
    const char* cases[] = {
        "",
        "EMAIL\r\nNO\r\n0\r\nIPM.Note<SUBJECT>s\r\n0\r\n0\r\n",           // six lines
        "EMAIL\r\nNO\r\n0\r\nIPM.Note subject\r\n0\r\n0\r\n0\r\n",         // no marker
        "EMAIL\r\nNO\r\n0x10\r\nIPM.Note<SUBJECT>s\r\n0\r\n0\r\n0\r\n",    // not decimal
        "EMAIL\r\nNO\r\n0\r\nIPM.Note<SUBJECT>s\r\n99999999999\r\n0\r\n0\r\n",  // flags too big
        "\r\nNO\r\n0\r\nIPM.Note<SUBJECT>s\r\n0\r\n0\r\n0\r\n",            // no type
    };
    for (const char* text : cases) {
        CItemInfoFile info;
        QString reason;
        EXPECT_FALSE(ParseItemInfoFile(Utf16Le(QString::fromLatin1(text)), info, reason)) << text;
    }
    CItemInfoFile info;
    QString reason;
    EXPECT_FALSE(ParseItemInfoFile(Utf16Le("EMAIL\r\nNO\r\n0\r\nIPM.Note<SUBJECT>\r\n0\r\n0\r\n0\r\n") + 'x', info, reason));
}

// The engine's limits on the recipient lines of an item, met as the lines are
// read, from the file a piece at a time or from bytes alike: at a limit the
// file is the item's, one past it is refused with that limit's reason. The
// text counted is that of the fields, escapes undone; lines cross the
// reader's pieces whole.
TEST(ItemInfoFile, RecipientLinesPastTheEnginesLimitsAreRefusedWithTheirReason)
{
    const QString fixed = QStringLiteral("EMAIL\r\nNO\r\n0\r\nIPM.Note<SUBJECT>s\r\n0\r\n0\r\n0\r\n");
    const QString reader = QStringLiteral("<RECIPIENT>1\tReader\treader@example.com\r\n");
    const auto named = [](qsizetype characters) {
        return QStringLiteral("<RECIPIENT>2\t") + QString(characters, QLatin1Char('n')) + QStringLiteral("\t\r\n");
    };
    constexpr qsizetype kHalf = kMaxEngineRecipients / 2;
    const QString none;
    const struct
    {
        const char* what;
        QString lines;
        qsizetype rows;  // the item's own, when taken
        QString reason;
    } cases[] = {
        {"as many rows as taken", reader.repeated(kMaxEngineRecipients), kMaxEngineRecipients, none},
        {"one row more", reader.repeated(kMaxEngineRecipients + 1), 0, kTooManyRecipientsText},
        {"one row more with an attached message's", reader.repeated(kHalf) + QStringLiteral("<ATTACHED>1\r\n")
                                                        + reader.repeated(kHalf + 1), 0, kTooManyRecipientsText},
        {"a name one character longer", named(kMaxEngineRecipientText + 1), 0, kRecipientTextTooLongText},
        {"a name of escapes as long as the text taken",
         QStringLiteral("<RECIPIENT>1\t") + QStringLiteral("\\t").repeated(kMaxEngineRecipientText) + QStringLiteral("\t\r\n"), 1,
         none},
        {"as many attached messages as taken", QStringLiteral("<ATTACHED>1\r\n").repeated(kMaxEngineAttachedMessages), 0,
         none},
        {"one attached message more", QStringLiteral("<ATTACHED>1\r\n").repeated(kMaxEngineAttachedMessages + 1), 0,
         kTooManyAttachedMessagesText},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("11comtextjj.t"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = Utf16Le(fixed + c.lines + QStringLiteral("<ITEM>LOCATION : Room 1</ITEM>\r\n"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
        file.close();
        // Bytes are read by the same reader as the file, a piece at a time:
        // lines of megabytes only from the file.
        for (const bool fromFile : {true, false}) {
            if (!fromFile && bytes.size() > (qsizetype(1) << 24))
                continue;
            CItemInfoFile info;
            QString reason;
            const bool taken = fromFile ? ReadItemInfoFile(path, info, reason) : ParseItemInfoFile(bytes, info, reason);
            EXPECT_EQ(taken, c.reason.isEmpty()) << fromFile;
            EXPECT_EQ(reason.toStdString(), c.reason.toStdString()) << fromFile;
            if (taken) {
                EXPECT_EQ(info.recipients.size(), c.rows) << fromFile;
                EXPECT_EQ(info.ItemLines(), QStringList({"LOCATION : Room 1"})) << fromFile;
            }
        }
    }

    CItemInfoFile info;
    QString reason;
    EXPECT_FALSE(ReadItemInfoFile(dir.filePath(QStringLiteral("missing")), info, reason));
    EXPECT_EQ(reason, QStringLiteral("The item information cannot be read"));
}

// The EML's recipients (of a type the info file gives no row of, and those
// of its attached messages) meet the same limits, counted with the rows.
TEST(EngineItem, RecipientsOfTheFieldsCountAgainstTheLimits)
{
    QByteArray to;
    qsizetype text = 0;
    for (qsizetype i = 0; i < kMaxEngineRecipients - 2; ++i) {
        const QByteArray address = "r" + QByteArray::number(i) + "@example.com";
        to += address + ", ";
        text += address.size();
    }
    const QByteArray inner = "inner@example.com";
    text += inner.size();
    const QByteArray eml = "From: a@example.com\r\nTo: " + to.chopped(2) + "\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"o\"\r\n\r\n--o\r\n\r\nbody\r\n--o\r\n"
                           "Content-Type: message/rfc822\r\n\r\nFrom: a@example.com\r\nTo: " + inner
                           + "\r\nSubject: inner\r\n\r\nbody\r\n--o--\r\n";
    const QString fixed = QStringLiteral("EMAIL\r\nNO\r\n0\r\nIPM.Note<SUBJECT>s\r\n0\r\n0\r\n0\r\n");
    const auto cc = [](qsizetype nameCharacters) {
        return QStringLiteral("<RECIPIENT>2\t") + QString(nameCharacters, QLatin1Char('n')) + QStringLiteral("\t\r\n");
    };
    const struct
    {
        const char* what;
        QString lines;
        QString reason;
    } cases[] = {
        {"as many as taken", cc(1), {}},
        {"one more", cc(1) + cc(1), kTooManyRecipientsText},
        {"a name one character longer than the text left", cc(kMaxEngineRecipientText - text + 1),
         kRecipientTextTooLongText},
    };
    CEngineItem loaded;
    QString reason;
    ASSERT_TRUE(LoadItemFromEml(eml, loaded, reason)) << reason.toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CEngineItem item = loaded;
        EXPECT_EQ(AddItemInfo(Utf16Le(fixed + c.lines), QByteArray(), item, reason), c.reason.isEmpty());
        EXPECT_EQ(reason.toStdString(), c.reason.toStdString());
    }
}

// A recipient the store knows by name only comes as an empty group; it stays
// a recipient of its field, beside the members of a group that has some. A
// name that only repeats (a part of) another recipient's is no recipient.
TEST(EngineItem, EmptyGroupsAreRecipientsOfTheirField)
{
    const QByteArray eml = "From: a@example.com\r\n"
                           "To: Cyndy Foulkrod: ;, Ann <ann@example.com>\r\n"
                           "Cc: Patty Fukasawa: ;, Team: bob@example.com, Carl <carl@example.com>;\r\n"
                           "Bcc: \"Herb, Hidden\": ;, \"Lee, Ann\" </o=Org/cn=alee>, Lee: ;, ANN: ;, carl: ;,\r\n"
                           " Sales Group <rsales@example.com>, rsales: ;, Hong-Thai Nguyen: ;,\r\n"
                           " hong-thai.nguyen@example.com\r\n"
                           "Subject: s\r\n\r\nbody\r\n";
    CEngineItem item;
    QString reason;
    ASSERT_TRUE(LoadItemFromEml(eml, item, reason)) << reason.toStdString();
    QStringList got;
    for (const CEngineRecipient& recipient : item.recipients)
        got << QStringLiteral("%1:%2<%3>").arg(static_cast<int>(recipient.type)).arg(recipient.name, recipient.address);
    EXPECT_EQ(got.join(QStringLiteral(", ")).toStdString(),
              "1:Cyndy Foulkrod<>, 1:Ann<ann@example.com>, 2:Patty Fukasawa<>, 2:<bob@example.com>, "
              "2:Carl<carl@example.com>, 3:Herb, Hidden<>, 3:Lee, Ann</o=Org/cn=alee>, 3:Sales Group<rsales@example.com>, "
              "3:<hong-thai.nguyen@example.com>");
}

// GMime 3.2 reads adjacent base64 words of one charset as one base64 text
// and stops at the first word's padding. Subjects, names and an attached
// message's subject that a composer folded that way (a word may even end
// inside a character) come whole; a name known without an address shows as
// the name, not in group syntax.
TEST(EngineItem, FoldedEncodedWordsComeWhole)
{
    const QByteArray eml =
        "From: =?iso-8859-6?b?5dHNyMcgyOPlIOHqIMfMyuXH2Q==?=\r\n"
        "\t=?iso-8859-6?b?IOXM5NMgx+TFz8fRySDH5NPm6Oo=?=\r\n"
        "\t=?iso-8859-6?b?IOTl5sfi1Mkgx+Tl6tLH5urJ?= <x@example.com>\r\n"
        "To: =?UTF-8?B?4KSV4KWD4KSq4KSv4KS+IOCkuOCkguCksuCkl+CljeCkqCDgpKbgpLjgpY3gpKTgpL7gpLXgpQ==?=\r\n"
        " =?utf-8?B?h+CknOCkvOCli+CkgiDgpJXgpYAg4KS44KSu4KWA4KSV4KWN4KS34KS+IOCkleCksOClh+Ckgg==?= <to@example.com>\r\n"
        "Cc: =?UTF-8?B?15TXpNeS15nXqdeUIA==?= =?UTF-8?B?16nXnCDXnteX16g=?=: ;\r\n"
        "Subject: Hebrew =?UTF-8?B?16nXnNeX16rXmSDXnNeaINeQ16og157Xodee15vXmQ==?=\r\n"
        " =?UTF-8?B?INeU16TXkteZ16nXlA==?=\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
        "--b\r\nContent-Type: message/rfc822\r\n\r\n"
        "From: a@example.com\r\n"
        "Subject: =?UTF-8?B?15TXpNeS15nXqdeUIA==?=\r\n =?UTF-8?B?16nXnCDXnteX16g=?=\r\n\r\ninner\r\n"
        "--b--\r\n";
    const QString arabic = QStringLiteral("مرحبا بكم في اجتماع مجلس الإدارة السنوي لمناقشة الميزانية");
    const QString devanagari = QStringLiteral("कृपया संलग्न दस्तावेज़ों की समीक्षा करें");
    const QString meeting = QStringLiteral("הפגישה של מחר");
    CEngineItem item;
    QString reason;
    ASSERT_TRUE(LoadItemFromEml(eml, item, reason)) << reason.toStdString();
    EXPECT_EQ(item.subject, QStringLiteral("Hebrew שלחתי לך את מסמכי הפגישה"));
    EXPECT_EQ(item.fromName, arabic);
    EXPECT_EQ(item.from, arabic + QStringLiteral(" <x@example.com>"));
    ASSERT_EQ(item.recipients.size(), 2);
    EXPECT_EQ(item.recipients[0].name, devanagari);
    EXPECT_EQ(item.recipients[1].name, meeting);
    EXPECT_EQ(item.cc, meeting);
    ASSERT_EQ(item.attachments.size(), 1);
    ASSERT_TRUE(item.attachments[0].embedded);
    EXPECT_EQ(item.attachments[0].embedded->subject, meeting);
    EXPECT_EQ(item.attachments[0].name, meeting);

    // With the item's info file the subject is the store's, whatever the
    // EML's says.
    ASSERT_TRUE(AddItemInfo(Utf16Le(QStringLiteral("EMAIL\r\nNO\r\n0\r\nIPM.Note<SUBJECT>") + arabic
                                    + QStringLiteral("\r\n0\r\n0\r\n0\r\n")),
                            QByteArray(), item, reason))
        << reason.toStdString();
    EXPECT_EQ(item.subject, arabic);
}

// Word openings ("=?utf-8?B?QUJD") none of which is closed, folded every
// few, about size bytes.
QByteArray UnclosedOpenings(qsizetype size)
{
    QByteArray value;
    for (int n = 1; value.size() < size; ++n)
        value += n % 4 == 0 ? "=?utf-8?B?QUJD\r\n " : "=?utf-8?B?QUJD ";
    return value.trimmed();
}

// Only runs of base64 words of one charset apart by blanks or folds, with
// padding inside, become one word; everything else comes back as it was,
// a header of word openings that nothing closes included.
TEST(HeaderText, RunsOfBase64WordsAreJoinedAndAllElseStays)
{
    const QByteArray unclosed = UnclosedOpenings(256 * 1024);
    const struct {
        QByteArray raw;
        QByteArray joined;
    } cases[] = {
        {"plain text", "plain text"},
        {"=?UTF-8?B?w6k=?=", "=?UTF-8?B?w6k=?="},
        {"=?UTF-8?B?w6k=?= =?utf-8?b?w6k=?=", "=?UTF-8?B?w6nDqQ==?="},
        {"a =?UTF-8?B?ww==?=\r\n =?UTF-8?B?qQ==?=\tb", "a =?UTF-8?B?w6k=?=\tb"},
        // Without padding inside, GMime reads the run whole anyway.
        {"=?UTF-8?B?QUJD?= =?UTF-8?B?w6k=?=", "=?UTF-8?B?QUJD?= =?UTF-8?B?w6k=?="},
        {"=?UTF-8?B?w6k=?= =?iso-8859-1?B?6Q==?=", "=?UTF-8?B?w6k=?= =?iso-8859-1?B?6Q==?="},
        {"=?UTF-8?B?w6k=?= x =?UTF-8?B?w6k=?=", "=?UTF-8?B?w6k=?= x =?UTF-8?B?w6k=?="},
        {"=?UTF-8?Q?=C3=A9?= =?UTF-8?Q?=C3=A9?=", "=?UTF-8?Q?=C3=A9?= =?UTF-8?Q?=C3=A9?="},
        // A blank or a '?' inside makes no word.
        {"=?UTF-8?B?w6 k=?= =?UTF-8?B?w6k=?=", "=?UTF-8?B?w6 k=?= =?UTF-8?B?w6k=?="},
        {"=?UTF-8?B?w6?k=?= =?UTF-8?B?w6k=?=", "=?UTF-8?B?w6?k=?= =?UTF-8?B?w6k=?="},
        {unclosed, unclosed},
        {unclosed + " =?UTF-8?B?w6k=?= =?UTF-8?B?w6k=?=", unclosed + " =?UTF-8?B?w6nDqQ==?="},
        {"=?UTF-8?B?w6k=?= =?UTF-8?B?w6k=?= " + unclosed, "=?UTF-8?B?w6nDqQ==?= " + unclosed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinEncodedWordRuns(c.raw), c.joined) << c.raw.left(80).constData();
}

// The subject as the item has it and its TXT shows it is the one Python's
// email package reads from the same EML: ordinary words, adjacent words
// joined, words apart by text, blanks or folds, and headers of many word
// openings that nothing closes, before a word and alone.
TEST(EngineItem, EncodedWordsInTheSubjectReadAsAMailReaderReadsThem)
{
    const QByteArray unclosed = UnclosedOpenings(64 * 1024);
    const QByteArray subjects[] = {
        "=?UTF-8?B?w6k=?=",
        "=?UTF-8?B?w6k=?= =?UTF-8?B?w6k=?=",
        "=?UTF-8?B?ww==?=\r\n =?UTF-8?B?qQ==?=",
        "=?utf-8?q?a?=\r\n =?utf-8?q?b?=",
        "=?utf-8?q?a?= b =?utf-8?q?c?=",
        unclosed,
        unclosed + "\r\n =?UTF-8?B?w6k=?=",
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList paths;
    QStringList texts;
    for (const QByteArray& subject : subjects) {
        const QByteArray eml = "From: a@example.com\r\nSubject: " + subject
                             + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
        CEngineItem item;
        QString reason;
        ASSERT_TRUE(LoadItemFromEml(eml, item, reason)) << reason.toStdString();
        const QString text = QString::fromUtf8(FormatItemText(item));
        EXPECT_TRUE(text.contains(QStringLiteral("\r\nSubject: ") + item.subject + QStringLiteral("\r\n")))
            << subject.left(80).constData();
        texts.append(QString::fromLatin1(item.subject.toUtf8().toHex()));
        paths.append(folder.filePath(QString::number(paths.size()) + QStringLiteral(".eml")));
        ASSERT_TRUE(WriteTestFile(paths.last(), eml));
    }
    const QString script = QStringLiteral(
        "import sys, email, email.policy\n"
        "for path in sys.argv[1:]:\n"
        "    m = email.message_from_binary_file(open(path, 'rb'), policy=email.policy.default)\n"
        "    print(str(m['subject']).encode().hex())\n");
    const QStringList read = RunPython(script, paths).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(read.size(), texts.size()) << read.join(QLatin1Char('\n')).left(300).toStdString();
    for (qsizetype i = 0; i < texts.size(); ++i)
        EXPECT_TRUE(texts[i] == read[i]) << subjects[i].left(80).constData() << "\nours:     "
                                         << texts[i].left(120).toStdString() << "\nreader's: "
                                         << read[i].left(120).toStdString();
    // The words' text, to see the reader and we agree on more than nothing.
    EXPECT_EQ(QByteArray::fromHex(read[1].toLatin1()), QStringLiteral("éé").toUtf8());
    EXPECT_EQ(QByteArray::fromHex(read[2].toLatin1()), QStringLiteral("é").toUtf8());
    EXPECT_EQ(QByteArray::fromHex(read[4].toLatin1()), "a b c");
    EXPECT_TRUE(QByteArray::fromHex(read[6].toLatin1()).endsWith("=?utf-8?B?QUJD é"));
}

// The info file's recipient rows stand for the EML's recipients of their
// type, address syntax and names as the rows give them, in the recipient
// list and in the text formats' fields; a type without rows keeps the EML's.
TEST(EngineItem, RecipientRowsStandForTheFieldsOfTheirType)
{
    const QByteArray eml = "From: a@example.com\r\nTo: Jane Doe <jane@example.com>, a..b@example.com\r\n"
                           "Cc: c@example.com\r\nSubject: s\r\n\r\nbody\r\n";
    const QString info = QStringLiteral("EMAIL\r\nNO\r\n0\r\nIPM.Note<SUBJECT>s\r\n0\r\n0\r\n0\r\n"
                                        "<RECIPIENT>1\tJane Doe (jane@example.com)\tjane@example.com\r\n"
                                        "<RECIPIENT>1\ta..b@example.com\ta..b@example.com\r\n"
                                        "<RECIPIENT>1\tCyndy Foulkrod\t\r\n");
    CEngineItem item;
    QString reason;
    ASSERT_TRUE(LoadItemFromEml(eml, item, reason)) << reason.toStdString();
    ASSERT_TRUE(AddItemInfo(Utf16Le(info), QByteArray(), item, reason)) << reason.toStdString();
    QStringList got;
    for (const CEngineRecipient& recipient : item.recipients)
        got << QStringLiteral("%1:%2<%3>").arg(static_cast<int>(recipient.type)).arg(recipient.name, recipient.address);
    EXPECT_EQ(got.join(QStringLiteral(", ")).toStdString(),
              "1:Jane Doe (jane@example.com)<jane@example.com>, 1:a..b@example.com<a..b@example.com>, "
              "1:Cyndy Foulkrod<>, 2:<c@example.com>");
    QStringList fields;
    for (const auto& [label, value] : ItemHeaderFields(item))
        if (label == QLatin1String("To") || label == QLatin1String("Cc"))
            fields << label + QStringLiteral(": ") + value;
    EXPECT_EQ(fields.join(QLatin1Char('\n')).toStdString(),
              "To: \"Jane Doe (jane@example.com)\" <jane@example.com>, \"a..b@example.com\" <a..b@example.com>, "
              "Cyndy Foulkrod\nCc: c@example.com");
}

// The recipients of every message attached below item, outermost first.
void AttachedRecipients(const CEngineItem& item, QStringList& messages)
{
    for (const CEngineAttachment& attachment : item.attachments) {
        if (!attachment.embedded)
            continue;
        QStringList rows;
        for (const CEngineRecipient& recipient : attachment.embedded->recipients)
            rows << QStringLiteral("%1:%2<%3>").arg(static_cast<int>(recipient.type)).arg(recipient.name, recipient.address);
        messages << rows.join(QLatin1Char(' '));
        AttachedRecipients(*attachment.embedded, messages);
    }
}

// An attached message takes the rows the info file gives under its path,
// numbered among the message parts of the message it is attached to; where
// the file lists another number of them, they all keep what the parser
// read, rather than take another message's rows.
TEST(EngineItem, AttachedMessagesTakeTheRowsOfTheirPath)
{
    const auto attached = [](const QByteArray& to, const QByteArray& inner) -> QByteArray {
        return "Content-Type: message/rfc822\r\nContent-Disposition: attachment\r\n\r\n"
               "From: a@example.com\r\nTo: " + to + "\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
               + (inner.isEmpty() ? QByteArray("\r\nbody\r\n")
                                  : "Content-Type: multipart/mixed; boundary=\"i\"\r\n\r\n--i\r\n\r\nbody\r\n--i\r\n"
                                        + inner + "\r\n--i--\r\n");
    };
    const QByteArray eml = "From: a@example.com\r\nTo: b@example.com\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"o\"\r\n\r\n--o\r\n\r\nbody\r\n--o\r\n"
                           "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"f.txt\"\r\n\r\nf\r\n--o\r\n"
                           + attached("one@example.com", {}) + "\r\n--o\r\n"
                           + attached("two@example.com", attached("three@example.com", {})) + "\r\n--o--\r\n";
    const QString fixed = QStringLiteral("EMAIL\r\nNO\r\n0\r\nIPM.Note<SUBJECT>s\r\n0\r\n0\r\n0\r\n");
    const struct
    {
        QString lines;
        const char* recipients;  // of the three attached messages, outermost first
    } cases[] = {
        {QStringLiteral("<ATTACHED>2.1\r\n<RECIPIENT>1\tThree\tthree..x@example.com\r\n<ATTACHED>1\r\n"
                        "<RECIPIENT>1\tOne\tone..x@example.com\r\n<RECIPIENT>2\tOne\tone..x@example.com\r\n"
                        "<ATTACHED>2\r\n"),
         "1:One<one..x@example.com> 2:One<one..x@example.com> | 1:<two@example.com> | 1:Three<three..x@example.com>"},
        {QStringLiteral("<ATTACHED>1\r\n<RECIPIENT>1\tOne\tone..x@example.com\r\n"),
         "1:<one@example.com> | 1:<two@example.com> | 1:<three@example.com>"},
    };
    for (const auto& c : cases) {
        CEngineItem item;
        QString reason;
        ASSERT_TRUE(LoadItemFromEml(eml, item, reason)) << reason.toStdString();
        ASSERT_TRUE(AddItemInfo(Utf16Le(fixed + c.lines), QByteArray(), item, reason)) << reason.toStdString();
        QStringList messages;
        AttachedRecipients(item, messages);
        EXPECT_EQ(messages.join(QStringLiteral(" | ")).toStdString(), c.recipients) << c.lines.toStdString();
    }
}

// Read from its file part by part, an item is the item its bytes give (its
// eml only the header block); a file over the engine's limit is refused with
// a reason that names the limit, not taken for an unreadable one.
TEST(EngineItem, AnEmlFileReadPartByPartIsTheSameItemAndOneOverTheLimitIsRefused)
{
    QByteArray data(300000, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7919) >> 3);
    const QByteArray eml = "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\n\r\nbody\r\n\r\nmore\r\n--b\r\n"
                           "Content-Type: application/octet-stream; name=\"f.bin\"\r\n"
                           "Content-Disposition: attachment; filename=\"f.bin\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n"
                           + data.toBase64() + "\r\n--b\r\nContent-Type: text/plain; name=\"q.txt\"\r\n"
                           "Content-Transfer-Encoding: quoted-printable\r\n\r\na=3Db=\r\nc\r\n--b--\r\n";
    QTemporaryDir dir;
    const QString path = WriteTestFile(dir, QStringLiteral("item.eml"), eml);
    ASSERT_FALSE(path.isEmpty());

    CEngineItem whole, parts;
    QString reason;
    ASSERT_TRUE(LoadItemFromEml(eml, whole, reason)) << reason.toStdString();
    ASSERT_TRUE(LoadItemFromEmlFile(path, false, parts, reason)) << reason.toStdString();
    EXPECT_EQ(parts.eml, eml.left(eml.indexOf("\r\n\r\n") + 4));
    EXPECT_EQ(parts.textBody, whole.textBody);
    EXPECT_EQ(parts.subject, whole.subject);
    EXPECT_EQ(parts.recipients.size(), whole.recipients.size());
    ASSERT_EQ(parts.attachments.size(), 2);
    ASSERT_EQ(whole.attachments.size(), 2);
    EXPECT_EQ(parts.attachments[0].data, data);
    EXPECT_EQ(whole.attachments[0].data, data);
    EXPECT_EQ(parts.attachments[1].data, QByteArray("a=bc"));
    EXPECT_EQ(whole.attachments[1].data, parts.attachments[1].data);
    CEngineItem again;
    ASSERT_TRUE(LoadItemFromEmlFile(path, true, again, reason)) << reason.toStdString();
    EXPECT_EQ(again.eml, eml);

    // Sparse: no disk space taken.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.resize((qint64(2) << 30) + 1));
    file.close();
    CEngineItem big;
    for (const bool wholeEml : {false, true}) {
        EXPECT_FALSE(LoadItemFromEmlFile(path, wholeEml, big, reason));
        EXPECT_TRUE(reason.contains(QStringLiteral("larger than 2 GB"))) << reason.toStdString();
    }
}

// A message attached inside itself level after level loads as deep as the
// writers go: the message past that stays an attachment of bytes, so the
// cost no longer grows with every level below.
TEST(EngineItem, AttachedMessagesLoadAsDeepAsTheWritersGo)
{
    constexpr int kLevels = 2000;
    QByteArray eml = "From: a@example.com\r\nSubject: level " + QByteArray::number(kLevels) + "\r\n\r\nbottom\r\n";
    for (int level = kLevels - 1; level >= 0; --level)
        eml = "From: a@example.com\r\nSubject: level " + QByteArray::number(level)
            + "\r\nMIME-Version: 1.0\r\nContent-Type: message/rfc822\r\n\r\n" + eml;
    CEngineItem item;
    QString reason;
    ASSERT_TRUE(LoadItemFromEml(eml, item, reason)) << reason.toStdString();
    const CEngineItem* level = &item;
    int depth = 0;
    while (level->attachments.size() == 1 && level->attachments[0].embedded) {
        level = level->attachments[0].embedded.get();
        ++depth;
    }
    EXPECT_EQ(depth, kMaxEmbeddingDepth);
    EXPECT_EQ(level->subject.toStdString(), "level 16");
    ASSERT_EQ(level->attachments.size(), 1);
    const CEngineAttachment& rest = level->attachments[0];
    EXPECT_EQ(rest.name.toStdString(), "level 17");
    QByteArray bytes = rest.data;
    if (rest.file) {
        ASSERT_TRUE(rest.file->ReadAll(bytes));
    }
    const auto holds = [&bytes](int level) {
        const QByteArray subject = "Subject: level " + QByteArray::number(level);
        return bytes.contains(subject + '\n') || bytes.contains(subject + "\r\n");
    };
    EXPECT_TRUE(holds(17));
    EXPECT_TRUE(holds(kLevels));
    EXPECT_FALSE(holds(16));
}

} // namespace
