// Contacts, tasks and appointments composed as readable messages, read back
// by Python's email package and GMime.
#include "export/GMimeSupport.h"

#include "ComposeEveryItem.h"
#include "StoreTestSupport.h"

#include "export/ExportMessageWriter.h"
#include "export/MimeComposer.h"
#include "export/NonMailComposer.h"
#include "platform/FileTime.h"
#include "platform/LittleEndian.h"
#include "properties/TypedItemText.h"
#include "store/ComposeInput.h"
#include "store/ItemKind.h"
#include "store/ItemRowRef.h"
#include "store/OstStore.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <map>

namespace {

QJsonObject ReadWithPython(const QStringList& paths)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(OST_SOURCE_DIR "/tests/export/read_eml.py")} + paths);
    python.waitForFinished(120000);
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

QJsonObject ReadWithPython(const QString& path)
{
    return ReadWithPython(QStringList{path}).value(path).toObject();
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

// A message as the composer makes it: subject "Weekly", the given plain
// body (none: the placeholder) and one attachment.
QString Compose(const QTemporaryDir& dir, const QByteArray& body)
{
    CComposeInput input;
    input.m_strSubject = QStringLiteral("Weekly");
    CComposeBody composeBody;
    if (!body.isEmpty())
        composeBody = {CBodyKind::Text, WriteFile(dir, QStringLiteral("body.txt"), body), false, false, {}};
    CAttachmentLists attachments;
    attachments.Append(QStringLiteral("application/octet-stream"), QStringLiteral("card.bin"),
                       WriteFile(dir, QStringLiteral("data.bin"), QByteArray("\x00\x01\x02", 3)), QString(), false);
    QString reason;
    return CMimeComposer().ComposeEml(dir.path() + QLatin1Char('/'), composeBody, attachments, input, reason);
}

// The text of the first non-attachment part of that type, nested ones too.
QString TextOf(const QJsonArray& parts, const QString& type)
{
    for (const QJsonValue& part : parts) {
        const QJsonObject object = part.toObject();
        if (object.contains("parts")) {
            const QString inner = TextOf(object.value("parts").toArray(), type);
            if (!inner.isNull())
                return inner;
        }
        if (object.value("type").toString() == type && object.value("disposition").toString() != "attachment")
            return object.value("text").toString();
    }
    return {};
}

QStringList AttachmentNames(const QJsonObject& message)
{
    QStringList names;
    for (const QJsonValue& part : message.value("parts").toArray())
        if (part.toObject().value("disposition").toString() == "attachment")
            names.append(part.toObject().value("filename").toString());
    return names;
}

constexpr uint64_t kFileTime2021 = 132'539'328'000'000'000ULL;  // 2021-01-01 00:00 UTC

// A task without a body gets one paragraph per typed line, the HTML's texts
// escaped, its dates as local date text; its attachment stays.
TEST(NonMailComposer, ItemWithoutBodyGetsItsTypedTextAsParagraphs)
{
    QTemporaryDir dir;
    const QString eml = Compose(dir, QByteArray());
    const QString typed = QStringLiteral("<ITEM>SUBJECT : a <b> & c</ITEM>\r\n<ITEM>DUE DATE : %1</ITEM>\r\n")
                              .arg(kFileTime2021);
    ComposeNonMailItem(dir.path() + QLatin1Char('/'), eml, typed, nullptr, QString(), kFileTime2021,
                       QStringLiteral("TASK"));
    const QJsonObject message = ReadWithPython(eml);
    EXPECT_EQ(message.value("subject").toString(), QStringLiteral("TASK:Weekly"));
    LocalTimeFields local;
    ASSERT_TRUE(FileTimeToLocalTime(kFileTime2021, local));
    const QString due = QStringLiteral("DUE DATE : ") + FormatTimeFields(local, "%a %m/%d/%Y %H:%M %p");
    const QJsonArray parts = message.value("parts").toArray();
    const QString html = TextOf(parts, QStringLiteral("text/html"));
    EXPECT_TRUE(html.contains(QStringLiteral("<p>SUBJECT : a &lt;b&gt; &amp; c</p>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(due)) << html.toStdString();
    const QString text = TextOf(parts, QStringLiteral("text/plain"));
    EXPECT_TRUE(text.contains(QStringLiteral("<p>SUBJECT : a <b> & c</p>"))) << text.toStdString();
    EXPECT_EQ(static_cast<int64_t>(message.value("date").toDouble()), 1'609'459'200);
    EXPECT_EQ(AttachmentNames(message), QStringList{QStringLiteral("card.bin")});
    EXPECT_TRUE(message.value("defects").toArray().isEmpty());
    EXPECT_TRUE(message.value("head_is_7bit").toBool());
    EXPECT_TRUE(message.value("crlf_only").toBool());
    // Only the rewritten message is left: no copy, no temporary file.
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    left.removeAll(QFileInfo(eml).fileName());
    EXPECT_EQ(left, QStringList{QStringLiteral("data.bin")});
}

// An item with a body keeps it as its one body; with an RTF body file the
// RTF's text is the body, plain and as one HTML paragraph. The typed fields
// travel beside it as ExtraInformation.txt, after the item's attachments.
TEST(NonMailComposer, ItemWithBodyKeepsItAndCarriesItsFieldsBeside)
{
    struct Case
    {
        const char* name;
        QByteArray rtf;  // empty: no RTF body file
        QString plain;
        QString html;
    };
    const Case cases[] = {
        {"composed body", {}, QStringLiteral("Met at the fair."), QString()},
        {"RTF body", QByteArray("{\\rtf1\\ansi Call <Ann> back\\par}"), QStringLiteral("Call <Ann> back"),
         QStringLiteral("<p>Call &lt;Ann&gt; back")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString eml = Compose(dir, QByteArray("Met at the fair.\r\n"));
        const QString rtf = c.rtf.isEmpty() ? QString() : WriteFile(dir, QStringLiteral("body.rtf"), c.rtf);
        const QString typed = QStringLiteral("<ITEM>GIVEN NAME : Ann</ITEM>\r\n<ITEM>BIRTHDAY : 0</ITEM>\r\n");
        ComposeNonMailItem(dir.path() + QLatin1Char('/'), eml, typed, nullptr, rtf, 0, QStringLiteral("CONTACT"));
        const QJsonObject message = ReadWithPython(eml);
        EXPECT_EQ(message.value("subject").toString(), QStringLiteral("CONTACT:Weekly"));
        const QJsonArray parts = message.value("parts").toArray();
        EXPECT_TRUE(TextOf(parts, QStringLiteral("text/plain")).contains(c.plain));
        const QString html = TextOf(parts, QStringLiteral("text/html"));
        EXPECT_EQ(html.isNull(), c.html.isEmpty()) << html.toStdString();
        EXPECT_TRUE(html.contains(c.html)) << html.toStdString();
        EXPECT_EQ(AttachmentNames(message), (QStringList{QStringLiteral("card.bin"), QStringLiteral("ExtraInformation.txt")}));
        ASSERT_EQ(parts.size(), 3);
        EXPECT_EQ(parts[2].toObject().value("size").toInt(), QByteArray("GIVEN NAME : Ann\r\nBIRTHDAY : \r\n").size());
        // A delivery time of 0 dates the message now.
        EXPECT_NEAR(message.value("date").toDouble(), static_cast<double>(QDateTime::currentSecsSinceEpoch()), 120.0);
    }
}

// What cannot be done leaves the composed message as it was: an RTF body
// file that is gone keeps the composed body, a file that is no message is
// left untouched.
TEST(NonMailComposer, WhatCannotBeReadLeavesTheComposedMessage)
{
    QTemporaryDir dir;
    const QString eml = Compose(dir, QByteArray("Met at the fair.\r\n"));
    ComposeNonMailItem(dir.path() + QLatin1Char('/'), eml, QString(), nullptr, dir.filePath(QStringLiteral("gone.rtf")),
                       kFileTime2021, QStringLiteral("JOURNAL"));
    const QJsonObject message = ReadWithPython(eml);
    EXPECT_EQ(message.value("subject").toString(), QStringLiteral("JOURNAL:Weekly"));
    EXPECT_TRUE(TextOf(message.value("parts").toArray(), QStringLiteral("text/plain")).contains(QStringLiteral("Met at the fair.")));
    EXPECT_EQ(AttachmentNames(message), QStringList{QStringLiteral("card.bin")});

    const QString notMail = WriteFile(dir, QStringLiteral("empty.eml"), QByteArray());
    ComposeNonMailItem(dir.path() + QLatin1Char('/'), notMail, QString(), nullptr, QString(), 0, QStringLiteral("TASK"));
    EXPECT_EQ(QFileInfo(notMail).size(), 0);
}

// The typed subject keeps every word of the old one, however it was
// encoded; GMime's own decoder lost the second of two adjacent base64 words
// when the first ended in padding, as GMime's encoder writes long subjects.
TEST(NonMailComposer, TypedSubjectKeepsEveryEncodedWord)
{
    const struct
    {
        const char* header;
        const char* subject;
    } cases[] = {
        {"=?UTF-8?B?44Kz44OgIOODieODg+ODiCDjgqTjgrDjgrbjg7Pjg5fjg6s=?=\r\n =?UTF-8?B?IOauvw==?=",
         "CONTACT:\u30b3\u30e0 \u30c9\u30c3\u30c8 \u30a4\u30b0\u30b6\u30f3\u30d7\u30eb \u6bbf"},
        {"Re: =?ISO-8859-1?Q?Gr=FC=DFe?= aus =?UTF-8?Q?K=C3=B6ln?=", "CONTACT:Re: Gr\u00fc\u00dfe aus K\u00f6ln"},
        {"=?UTF-8?Q?a?= =?UTF-8?Q?b?= c", "CONTACT:ab c"},
        {"plain words", "CONTACT:plain words"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const QString eml = WriteFile(dir, QStringLiteral("subject.eml"),
                                      QByteArray("From: a@example.com\r\nSubject: ") + c.header
                                          + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nbody\r\n");
        ComposeNonMailItem(dir.path() + QLatin1Char('/'), eml, QString(), nullptr, QString(), kFileTime2021,
                           QStringLiteral("CONTACT"));
        EXPECT_EQ(ReadWithPython(eml).value("subject").toString(), QString::fromUtf8(c.subject));
        QFile::remove(eml);
    }
}

// Every text part of the file whose bytes do not decode strictly with the
// charset it declares, as Python's email package reads them; "" when all do.
QString CharsetFailures(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(OST_SOURCE_DIR "/tests/export/check_charsets.py"), path});
    python.waitForFinished(60000);
    const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    if (result.value("parts").toInt() == 0)
        return QStringLiteral("no text part read");
    const QJsonArray failures = result.value("failures").toArray();
    return failures.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(failures).toJson(QJsonDocument::Compact));
}

// The texts of the message's text parts as GMime reads them: each part's
// decoded bytes taken strictly in the charset it declares; a part that does
// not decode adds "<undecodable charset>".
void GMimeTexts(GMimeObject* object, QStringList& texts)
{
    if (GMIME_IS_MULTIPART(object)) {
        for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(object)); ++i)
            GMimeTexts(g_mime_multipart_get_part(GMIME_MULTIPART(object), i), texts);
        return;
    }
    if (!GMIME_IS_TEXT_PART(object))
        return;
    GOwned<GMimeStream> decoded(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(object)), decoded.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(decoded.get()));
    const char* charset = g_mime_text_part_get_charset(GMIME_TEXT_PART(object));
    QStringDecoder decoder(charset ? charset : "us-ascii");
    const QString text = decoder.isValid()
                             ? decoder(QByteArrayView(reinterpret_cast<const char*>(bytes->data), bytes->len))
                             : QString();
    texts.append(!decoder.isValid() || decoder.hasError() ? QStringLiteral("<undecodable %1>").arg(charset) : text);
}

// Typed texts in Latin-1's range, beyond it and in another script: each
// comes back whole in every text part that carries it, both as the body of
// an item without one and as the fields beside an item's own body.
TEST(NonMailComposer, TypedTextsOfEveryScriptDecodeWithTheirCharset)
{
    const struct
    {
        const char* name;
        QString value;
    } cases[] = {
        {"fits Latin-1", QString::fromUtf16(u"Andre\u00face, Condom\u00ednio da imagina\u00e7\u00e3o, Bras\u00edlia")},
        {"euro sign", QString::fromUtf16(u"Pre\u00e7o 10 \u20ac")},
        {"Cyrillic", QString::fromUtf16(u"\u0410\u043d\u0434\u0440\u0435\u0439, \u041c\u043e\u0441\u043a\u0432\u0430")},
    };
    for (const auto& c : cases) {
        for (const bool withBody : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (withBody ? ", beside a body" : ", as the body"));
            QTemporaryDir dir;
            const QString eml = Compose(dir, withBody ? QByteArray("Met at the fair.\r\n") : QByteArray());
            const QString typed = QStringLiteral("<ITEM>BUSINESS ADDRESS : %1</ITEM>\r\n").arg(c.value);
            ComposeNonMailItem(dir.path() + QLatin1Char('/'), eml, typed, nullptr, QString(), kFileTime2021,
                               QStringLiteral("CONTACT"));
            EXPECT_EQ(CharsetFailures(eml), QString());

            GOwned<GMimeMessage> message = LoadMessageFile(eml);
            ASSERT_TRUE(message);
            QStringList texts;
            GMimeTexts(g_mime_message_get_mime_part(message.get()), texts);
            const QStringList carrying = texts.filter(QStringLiteral("BUSINESS ADDRESS : "));
            EXPECT_EQ(carrying.size(), withBody ? 1 : 2) << texts.join(QLatin1Char('|')).toStdString();
            for (const QString& text : carrying)
                EXPECT_TRUE(text.contains(c.value)) << text.toStdString();

            const QJsonObject python = ReadWithPython(eml);
            const QJsonArray parts = python.value("parts").toArray();
            if (!withBody) {
                EXPECT_TRUE(TextOf(parts, QStringLiteral("text/html")).contains(c.value));
            }
        }
    }
}

TEST(NonMailComposer, TextsOfFillerOnlyAreNoText)
{
    EXPECT_TRUE(TextIfMeaningful(QStringLiteral("\t\t\t\t   ")).isEmpty());
    EXPECT_TRUE(TextIfMeaningful(QStringLiteral("#&.0;\r\n")).isEmpty());
    EXPECT_EQ(TextIfMeaningful(QStringLiteral(" x ")), QStringLiteral(" x "));
    EXPECT_EQ(ConvertItemDates(QStringLiteral("<ITEM>START TIME : 0</ITEM>\r\n<ITEM>no separator</ITEM>\r\n")),
              QStringLiteral("<ITEM>START TIME : </ITEM>\r\n<ITEM> : </ITEM>\r\n"));
}

// Every line a typed text writes with a time in it reads as a date: the
// labels come from the texts themselves, made from an item that holds the
// same time under every id (every LID listed under itself), so a new time
// line cannot be missed.
TEST(NonMailComposer, EveryTimeOfTheTypedTextsBecomesADate)
{
    const QString workFolder = NewWorkFolder();
    COstStore store(workFolder);
    store.SetPreviewMode(nullptr);
    for (uint32_t lid = kFirstNamedPropId; lid <= 0xFFFF; ++lid)
        store.m_namedProps.AddEntry(lid, static_cast<uint16_t>(lid - kFirstNamedPropId),
                                    QStringLiteral("00062003-0000-0000-c000-000000000046"));
    CPropertyList props;
    uint8_t time[8];
    WriteLE64(time, kFileTime2021);
    for (uint32_t id = 1; id <= 0xFFFF; ++id)
        props.AddValue(static_cast<uint16_t>(id), 0x0040, time, sizeof(time));
    const QString number = QString::number(kFileTime2021);
    const QString date = props.GetTimeText(0x0E06, false);
    ASSERT_FALSE(date.isEmpty());

    const std::pair<const char*, QString> texts[] = {
        {"contact", FormatContactText(store, props, 0)},
        {"task", FormatTaskText(store, props)},
        {"journal entry", FormatJournalText(store, props)},
        {"appointment", FormatAppointmentText(store, props)},
    };
    QStringList timeLabels;
    for (const auto& [kind, text] : texts) {
        // The converter keeps the entries only (an appointment's word lines go).
        const QStringList before =
            text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).filter(QRegularExpression(QStringLiteral("^<ITEM>")));
        const QStringList after = ConvertItemDates(text).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(after.size(), before.size()) << kind;
        for (qsizetype i = 0; i < before.size(); ++i) {
            const qsizetype split = before[i].indexOf(QStringLiteral(" : "));
            if (!before[i].endsWith(QStringLiteral(" : ") + number + QStringLiteral("</ITEM>")) || split < 0)
                continue;
            const QString label = before[i].mid(6, split - 6);
            timeLabels << label;
            EXPECT_EQ(after[i].toStdString(), QStringLiteral("<ITEM>%1 : %2</ITEM>").arg(label, date).toStdString())
                << kind;
        }
    }
    // The texts did write their times.
    EXPECT_TRUE(timeLabels.contains(QStringLiteral("COMPLETED DATE"))) << timeLabels.join(',').toStdString();
    EXPECT_TRUE(timeLabels.contains(QStringLiteral("BIRTHDAY"))) << timeLabels.join(',').toStdString();
    QDir(workFolder).removeRecursively();
}

// Every contact, task, appointment and journal entry of a real store composed
// as the saver does it: each parses without defect under its typed subject,
// keeps the attachments it was composed with, and the work folder ends empty.
TEST(NonMailComposer, RealStoreItemsComposeAsTheSaverDoesIt)
{
    const QString storePath = QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/mtnman1965@outlook.com.ost");
    if (!QFile::exists(storePath))
        GTEST_SKIP() << "sample store missing";
    const QString workFolder = NewWorkFolder();
    QTemporaryDir out;
    std::map<uint32_t, QString> types;
    std::vector<CComposedRow> items;
    ASSERT_TRUE(ComposeEveryItem(storePath, workFolder, out.path(), items,
                                 [&](COstStore& store, const CPropertyList& props, const CItemRowRef& row, const QString& eml) {
        const int kind = ItemKindFromMessageClass(store.m_itemInfo.m_strMessageClass);
        const QString type = ItemTypeOfKind(kind);
        if (type == QLatin1String("EMAIL"))
            return;
        // The typed texts of contacts are the store's; the other kinds'
        // typed writers are item rendering's and reach the saver through the
        // descriptor.
        const QString typed = kind == kItemKindContact || kind == kItemKindDistList
                                  ? store.FormatContactText(props, row.bidSub)
                                  : store.m_itemInfo.m_strItemText;
        QFile::copy(eml, out.filePath(QStringLiteral("before-%1.eml").arg(row.nid, 0, 16)));
        ComposeNonMailItem(workFolder, eml, typed, store.m_pRichText, store.m_itemInfo.m_strRtfBodyFile,
                           store.m_itemInfo.m_deliveryTime, type);
        types[row.nid] = type;
    }));
    QStringList before, after;
    for (const auto& [nid, type] : types) {
        before.append(out.filePath(QStringLiteral("before-%1.eml").arg(nid, 0, 16)));
        after.append(out.filePath(QStringLiteral("%1.eml").arg(nid, 0, 16)));
    }
    ASSERT_GE(after.size(), 170 + 15 + 2 + 1);
    const QJsonObject read = ReadWithPython(before + after);
    qsizetype i = 0;
    for (const auto& [nid, type] : types) {
        SCOPED_TRACE(after[i].toStdString());
        const QJsonObject was = read.value(before[i]).toObject();
        const QJsonObject now = read.value(after[i]).toObject();
        ++i;
        EXPECT_EQ(now.value("subject").toString(), type + QLatin1Char(':') + was.value("subject").toString());
        EXPECT_TRUE(now.value("defects").toArray().isEmpty());
        for (const QJsonValue& part : now.value("parts").toArray())
            EXPECT_TRUE(part.toObject().value("defects").toArray().isEmpty());
        QStringList names = AttachmentNames(now);
        names.removeAll(QStringLiteral("ExtraInformation.txt"));
        EXPECT_EQ(names, AttachmentNames(was));
        EXPECT_TRUE(now.value("head_is_7bit").toBool());
    }
    EXPECT_TRUE(QDir(workFolder).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    QDir(workFolder).removeRecursively();
}

} // namespace
