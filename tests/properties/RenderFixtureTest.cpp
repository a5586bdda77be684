// Rendering real items of the sample stores: what the preview and the
// advanced-properties grid show, checked against the engine's own reading
// and, for the RTF bodies, against the reference reader and unrtf.
#include "RenderHarness.h"

#include "FixtureStores.h"
#include "ReportStore.h"

#include "properties/CompressedRtf.h"
#include "properties/PreviewPage.h"
#include "properties/PropertyValueFiles.h"
#include "platform/RichText.h"
#include "platform/WorkFolders.h"
#include "TestPaths.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace {

// Property ids, the upper half of a tag as the grid's tag column shows it: 0x0037001F is the
// subject's row.
constexpr uint16_t kPropBody = 0x1000;
constexpr uint16_t kPropSubject = 0x0037;
constexpr uint16_t kPropMessageClass = 0x001A;

// Sample stores sit under the fixtures folder fixed at build time.
QString Fixture(const char* name)
{
    return QStringLiteral(OST_FIXTURES_DIR "/") + QString::fromUtf8(name);
}

QStringList Words(const QString& text)
{
    // Splits on runs of whitespace and drops empty parts, so comparisons ignore line breaks and
    // spacing that differ between renderers.
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// What the page shows of the body, whatever form it took.
QString ShownText(const CMailPreviewModel& preview)
{
    // Each body kind keeps its text in a different place. A page lives in a file on disk, plain
    // text in the model, and RTF either as converted HTML or as the text the rich control draws.
    // Any other kind counts as nothing shown.
    switch (preview.GetBody()) {
    case CMailPreviewModel::Body::Page:
        return LoadPreviewFile(preview.GetPagePath()).text;
    case CMailPreviewModel::Body::PlainText:
        return preview.GetPlainText();
    case CMailPreviewModel::Body::Rtf:
        return preview.GetRtfContent().kind == CRtfContent::Kind::Html ? preview.GetRtfContent().html
                                                                         : preview.GetRtfContent().drawnText;
    default:
        return {};
    }
}

QStringList WorkFolderFiles(const COstStore& store)
{
    // Only plain files of the store's work folder, by name and not by path.
    return QDir(store.m_strWorkFolder).entryList(QDir::Files);
}

} // namespace

TEST(RenderItems, EnronMessageShowsHeaderBodyAndOneRowPerProperty)
{
    CRenderHarness h;
    ASSERT_TRUE(h.Open(Fixture("pst-extractor-npm/enron.pst")));
    const RenderFolder personal = h.FindFolder(QStringLiteral("/Personal"));
    ASSERT_TRUE(personal.item);
    h.List(personal);
    ASSERT_GE(h.RowCount(), 2u);

    h.Show(0);
    CPropertyList props;
    h.ReadProperties(0, props);
    // The To line must equal property 0x0E04 exactly as the list stores it.
    EXPECT_EQ(h.preview.GetToText(), props.GetString(0x0E04, false));
    EXPECT_FALSE(h.preview.GetToText().isEmpty());
    EXPECT_FALSE(ShownText(h.preview).trimmed().isEmpty());
    const QStringList body = Words(props.GetString(kPropBody, false));
    ASSERT_FALSE(body.isEmpty());
    // Only the first word is sought, because the page may reflow the rest.
    EXPECT_TRUE(ShownText(h.preview).contains(body.first())) << body.first().toStdString();
    // The body's stored terminating NUL is not shown as a character; the hex
    // page still shows it.
    uint32_t bodySize = 0;
    const std::vector<uint8_t> bodyBytes = props.GetValue(kPropBody, bodySize);
    ASSERT_GE(bodySize, 2u);
    // Both final bytes are zero, the UTF-16 terminator this check relies on.
    ASSERT_EQ(bodyBytes[bodySize - 2] | bodyBytes[bodySize - 1], 0);
    EXPECT_EQ(h.preview.GetBody(), CMailPreviewModel::Body::PlainText);
    EXPECT_FALSE(ShownText(h.preview).contains(QChar(0)));
    EXPECT_TRUE(ShownText(h.preview).endsWith(QStringLiteral("\r\n")));

    // One row per property but the delivery time, in the list's order.
    size_t expectedRows = 0;
    // Counts the list's items, skipping 0x0E06, which the grid leaves out.
    for (const CPropertyItem* item = props.head; item; item = item->next)
        expectedRows += item->PropID == 0x0E06 ? 0 : 1;
    ASSERT_EQ(h.properties.GetRowCount(), expectedRows);
    int subjectRow = -1;
    for (size_t r = 0; r < h.properties.GetRowCount(); ++r) {
        const auto& row = *h.properties.GetRow(r);
        EXPECT_FALSE(row[1].startsWith(QStringLiteral("0x0E06"))) << r;
        if (row[1] == QStringLiteral("0x0037001F")) {
            subjectRow = static_cast<int>(r);
            EXPECT_EQ(row[0], QStringLiteral("PR_SUBJECT"));
            EXPECT_EQ(row[2], QStringLiteral("UTF-16 Unicode string"));
            EXPECT_EQ(row[3], props.GetString(kPropSubject, false));
        }
    }
    ASSERT_GE(subjectRow, 0);
    // Choosing the body row must hand the hex page every stored byte, terminator included.
    for (size_t r = 0; r < h.properties.GetRowCount(); ++r)
        if (h.properties.GetRow(r)->at(1) == QStringLiteral("0x1000001F")) {
            h.properties.OnPropertyRowChanged(static_cast<int>(r));
            EXPECT_EQ(h.properties.GetHexData(),
                      QByteArray(reinterpret_cast<const char*>(bodyBytes.data()), bodySize));
        }

    // A chosen row shows its own bytes in the three pages.
    h.properties.OnPropertyRowChanged(subjectRow);
    const CPropertyItem* subject = props.Find(kPropSubject);
    const QByteArray raw(reinterpret_cast<const char*>(subject->value.data()), subject->cb);
    EXPECT_EQ(h.properties.GetHexData(), raw);
    EXPECT_TRUE(h.properties.GetUnicodeText().endsWith(props.GetString(kPropSubject, true)));
    EXPECT_EQ(h.properties.GetText().size(), 1);  // the 8-bit page stops at the first zero byte

    // The next item removes the first one's value files.
    const QStringList firstFiles = WorkFolderFiles(*h.store);
    ASSERT_FALSE(firstFiles.isEmpty());
    h.Show(1);
    QSet<QString> second;
    for (size_t r = 0; r < h.properties.GetRowCount(); ++r)
        second.insert(QFileInfo(h.properties.GetRow(r)->at(CPropertyGridModel::kPathColumn)).fileName());
    for (const QString& name : firstFiles)
        EXPECT_TRUE(second.contains(name) || !QFile::exists(h.store->m_strWorkFolder + name)) << name.toStdString();
    // Showing another item resets the chosen row to none.
    EXPECT_EQ(h.properties.GetLastSelectedRow(), -1);
}

// Delivery, non-delivery and read reports preview as the mail they are:
// each shows what the ordinary message beside it with the same fields shows
// (the headers the item gives, its body, no typed item's text) and takes the
// mail's type for saving.
TEST(RenderItems, ReportsShowAsTheMailBesideThem)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reports.pst"));
    // A generated store holds, for each subject, an ordinary message and one report of a report
    // class, so the row count is twice the class count.
    ASSERT_TRUE(WriteReportStore(path));
    CRenderHarness h;
    ASSERT_TRUE(h.Open(path));
    const RenderFolder deleted = h.FindFolder(QStringLiteral("/Deleted Items"));
    ASSERT_TRUE(deleted.item);
    h.List(deleted);
    const QStringList classes = ReportMessageClasses();
    ASSERT_EQ(h.RowCount(), 2u * static_cast<size_t>(classes.size()));
    // subject -> message class -> what the item shows
    QMap<QString, QMap<QString, QString>> shown;
    for (size_t r = 0; r < h.RowCount(); ++r) {
        CPropertyList props;
        h.ReadProperties(r, props);
        // Shows once in saving mode to capture the type chosen for saving, then in preview mode.
        // Both types go into the compared text.
        h.Show(r, false);
        const QString savedType = h.store->m_itemInfo.m_strType;
        h.Show(r, true);
        const CMailPreviewModel& p = h.preview;
        // Everything shown is joined into one text per subject and class, so a report must match
        // its mail field for field, including the body kind's number.
        shown[props.GetString(kPropSubject, false)][props.GetString(kPropMessageClass, false)] =
            QStringList{savedType, h.store->m_itemInfo.m_strType, p.GetToText(), p.GetCcText(),
                        QString::number(static_cast<int>(p.GetBody())), ShownText(p), p.GetItemText(),
                        p.GetAttachmentNames().join(QLatin1Char('|'))}
                .join(QLatin1Char('\n'));
    }
    ASSERT_EQ(shown.size(), classes.size());
    for (auto subject = shown.begin(); subject != shown.end(); ++subject) {
        SCOPED_TRACE(subject.key().toStdString());
        const QMap<QString, QString>& items = subject.value();
        ASSERT_EQ(items.size(), 2);
        const QString mail = items.value(QStringLiteral("IPM.Note"));
        // The types and first recipient are checked on the mail itself, so an empty mail cannot
        // pass by matching an equally empty report.
        EXPECT_TRUE(mail.contains(QStringLiteral("EMAIL\nEMAIL\nAnn Sender\n"))) << mail.toStdString();
        EXPECT_TRUE(mail.contains(QStringLiteral("Your message"))) << mail.toStdString();
        for (auto item = items.begin(); item != items.end(); ++item)
            if (item.key() != QStringLiteral("IPM.Note")) {
                EXPECT_TRUE(classes.contains(item.key())) << item.key().toStdString();
                EXPECT_EQ(item.value().toStdString(), mail.toStdString());
            }
    }
}

TEST(RenderItems, BodiesPreviewByTheirRule)
{
    CRenderHarness h;
    ASSERT_TRUE(h.Open(Fixture("apache-tika/testPST_variousBodyTypes.pst")));
    const RenderFolder tmp = h.FindFolder(QStringLiteral("/Inbox/tmp"));
    ASSERT_TRUE(tmp.item);
    h.List(tmp);
    // The folder holds four items: two HTML bodies shown as pages, one RTF shown rich, and one
    // plain text, as the counts at the end require.
    ASSERT_EQ(h.RowCount(), 4u);
    int html = 0, rich = 0, plain = 0;
    for (size_t r = 0; r < h.RowCount(); ++r) {
        SCOPED_TRACE(r);
        h.Show(r);
        CPropertyList props;
        h.ReadProperties(r, props);
        const QString ownText = props.GetString(kPropBody, false);
        switch (h.preview.GetBody()) {
        case CMailPreviewModel::Body::Page: {
            const CPreviewPage page = LoadPreviewFile(h.preview.GetPagePath());
            EXPECT_EQ(page.kind, CPreviewPage::Kind::Html);
            QString text = page.text;
            // Tags are stripped with a simple pattern so the wording can be found across markup.
            text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
            EXPECT_TRUE(text.simplified().contains(QStringLiteral("This is the original email")));
            ++html;
            break;
        }
        case CMailPreviewModel::Body::Rtf:
            EXPECT_EQ(h.preview.GetRtfContent().kind, CRtfContent::Kind::Rich);
            EXPECT_EQ(Words(h.preview.GetRtfContent().drawnText), Words(ownText));
            ++rich;
            break;
        case CMailPreviewModel::Body::PlainText: {
            QString shown = h.preview.GetPlainText();
            // The plain view may double a CR before a newline, and this undoes it. The stored body
            // is normalised to CRLF with one added at the end, so "a\nb" is expected as
            // "a\r\nb\r\n".
            shown.replace(QStringLiteral("\r\r\n"), QStringLiteral("\r\n"));
            QString expected = ownText;
            expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
            if (!expected.endsWith(QLatin1Char('\n')))
                expected += QStringLiteral("\r\n");
            EXPECT_EQ(shown, expected);
            ++plain;
            break;
        }
        default:
            ADD_FAILURE() << "nothing shown";
        }
    }
    EXPECT_EQ(html, 2);
    EXPECT_EQ(rich, 1);
    EXPECT_EQ(plain, 1);
}

TEST(RenderItems, HtmlAndWrappedHtmlBodiesOfOtherStores)
{
    // fromRtf marks stores whose matching text must come from an RTF body that wraps HTML.
    struct Case { const char* store; const char* folder; const char* text; bool fromRtf; };
    const Case cases[] = {
        {"pstsdk/sample2.pst", "/Sample2", "<html", false},
        {"ruby-msg/attachAndInline.pst", "", "cid:image001.png", true},
        {"ruby-msg/msgInMsg.pst", "", "\uff2d\uff33 \u30b4\u30b7\u30c3\u30af", true},
        {"pst-extractor-npm/mtnman1965@outlook.com.ost", "/Journal", "But no one was home", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store);
        CRenderHarness h;
        ASSERT_TRUE(h.Open(Fixture(c.store)));
        bool seen = false;
        for (const RenderFolder& folder : h.Folders()) {
            // An empty folder name matches every folder, because every path ends with it.
            if (!folder.path.endsWith(QString::fromUtf8(c.folder)))
                continue;
            h.List(folder);
            // Stops at the first row that shows the text; later folders skip their rows once it is
            // seen.
            for (size_t r = 0; r < h.RowCount() && !seen; ++r) {
                h.Show(r);
                seen = ShownText(h.preview).contains(QString::fromUtf8(c.text));
                if (seen && c.fromRtf) {
                    EXPECT_EQ(h.preview.GetBody(), CMailPreviewModel::Body::Rtf);
                    EXPECT_EQ(h.preview.GetRtfContent().kind, CRtfContent::Kind::Html);
                }
            }
        }
        EXPECT_TRUE(seen) << c.text;
    }
}

namespace {

// The RTF bodies the reference reader exports for the store's own items
// (not those of attached messages, nor of contacts, which a folder lists as
// cards rather than rows), each less its final NUL.
bool ReaderRtfBodies(const QString& storePath, QSet<QByteArray>& bodies)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return false;
    const QString target = scratch.filePath(QStringLiteral("store"));
    QProcess reader;
    // Runs the external pffexport tool. If it is missing, fails, or runs over five minutes, there
    // is no reference set and the caller sees false.
    reader.start(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("all"),
                                              QStringLiteral("-t"), target, storePath});
    if (!reader.waitForFinished(300000) || reader.exitCode() != 0)
        return false;
    // The tool writes its export under the target name with ".export" appended.
    QDirIterator files(target + QStringLiteral(".export"), {QStringLiteral("Message.rtf")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString item = QFileInfo(path).dir().dirName();
        // Skips bodies under attachments, along with contact and distribution-list items, which a
        // folder does not list as rows.
        if (path.contains(QStringLiteral("/Attachments/")) || item.startsWith(QStringLiteral("Contact"))
            || item.startsWith(QStringLiteral("Distribution")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray bytes = file.readAll();
        // Drops one trailing NUL so the bytes compare equal to the body this code saves.
        if (bytes.endsWith('\0'))
            bytes.chop(1);
        bodies.insert(bytes);
    }
    return true;
}

// unrtf's text of an RTF file without its banner and rule lines.
QStringList UnrtfWords(const QString& rtfPath)
{
    QProcess unrtf;
    unrtf.start(QStringLiteral("unrtf"), {QStringLiteral("--text"), rtfPath});
    if (!unrtf.waitForFinished(60000))
        return {QStringLiteral("<unrtf failed>")};
    QStringList kept;
    for (const QString& line : QString::fromUtf8(unrtf.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Drops unrtf's banner and rule lines, keeping only the body text.
        if (line.startsWith(QStringLiteral("###")) || line.startsWith(QStringLiteral("-----------------")))
            continue;
        kept.append(line);
    }
    return Words(kept.join(QLatin1Char('\n')));
}

// Neither wrapped HTML nor wrapped text, in code page 1252 (or none named).
bool IsPlainAnsiRtf(const QByteArray& rtf)
{
    const QByteArray head = rtf.left(512);
    // \fromhtml and \fromtext are searched in the whole body, but the code page only in the first
    // 512 bytes.
    if (rtf.contains("\\fromhtml") || rtf.contains("\\fromtext"))
        return false;
    // An RTF that names no code page counts as plain too.
    return !head.contains("\\ansicpg") || head.contains("\\ansicpg1252");
}

// The dump file's records: a count, and false when a record runs past the end.
bool CountDumpRecords(const QString& path, int& records)
{
    // Each record is 4 leading bytes, a 16-bit little-endian name length at offsets 4 and 5, the
    // name, a 32-bit little-endian size, then that many value bytes. A 4-byte name with a 10-byte
    // value takes 6 + 4 + 4 + 10 = 24 bytes, and an empty file gives zero records.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    records = 0;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        if (pos + 6 > bytes.size())
            return false;
        const int nameLength = uint8_t(bytes[pos + 4]) | (uint8_t(bytes[pos + 5]) << 8);
        pos += 6 + nameLength;
        if (pos + 4 > bytes.size())
            return false;
        const quint32 size = uint8_t(bytes[pos]) | (uint8_t(bytes[pos + 1]) << 8) | (uint8_t(bytes[pos + 2]) << 16)
                           | (quint32(uint8_t(bytes[pos + 3])) << 24);
        pos += 4 + size;
        if (pos > bytes.size())
            return false;
        ++records;
    }
    return true;
}

void RenderEveryItem(const FixtureStore& fixture)
{
    if (fixture.unreadable)
        return;
    SCOPED_TRACE(fixture.name.toStdString());
    CRenderHarness h;
    if (!h.Open(fixture.path))
        return;
    QSet<QByteArray> readerBodies;
    const bool haveReader = ReaderRtfBodies(fixture.path, readerBodies);
    // The dump has a fixed name in the program's temp folder, and each saving-mode Show rewrites
    // it.
    const QString dumpPath = GetProgramTempFolder() + QStringLiteral("11comtextjj.tProp");
    // The dump is written for the conversion engine, which this run stands for.
    h.store->m_saveOptions.m_bThroughEngine = 1;
    QSet<QByteArray> ourBodies;
    for (const RenderFolder& folder : h.Folders()) {
        h.List(folder);
        for (size_t r = 0; r < h.RowCount(); ++r) {
            SCOPED_TRACE((folder.path + QStringLiteral(" #%1").arg(r)).toStdString());
            // Saving mode: no model is touched, the dump holds this item.
            h.preview.SetItemText(QStringLiteral("untouched"));
            h.Show(r, false);
            // Saving mode must leave the preview model alone, so the marker text survives.
            EXPECT_EQ(h.preview.GetItemText(), QStringLiteral("untouched"));
            int records = 0;
            auto props = std::make_unique<CPropertyList>();
            h.ReadProperties(r, *props);
            EXPECT_TRUE(CountDumpRecords(dumpPath, records));
            int dumpable = 0;
            for (const CPropertyItem* item = props->head; item; item = item->next)
                dumpable += item->PropID != 0x0E06 && (item->cb != 0 || QFileInfo(item->path).size() > 0) ? 1 : 0;
            // Named properties dump under their LID, so only the count is compared.
            EXPECT_LE(records, dumpable);
            // The dump may hold up to two records fewer than the dumpable properties, never more.
            EXPECT_GE(records, dumpable - 2);

            // The value files of the next rendering replace the ones read here.
            props.reset();
            // Preview mode this time; the list is read after it so its value-file paths are
            // current.
            h.Show(r, true);
            CPropertyList shown;
            h.ReadProperties(r, shown);
            const QString rtfPath = h.store->m_strWorkFolder + QStringLiteral("check.Rtf");
            bool crcOk = false;
            // Items with no compressed RTF body, or whose body cannot be saved, are skipped. crcOk
            // reports whether the body's checksum matched.
            if (!SaveRtfBody(shown, kPropRtfCompressed, rtfPath, &crcOk))
                continue;
            EXPECT_TRUE(crcOk);
            QFile file(rtfPath);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray rtf = file.readAll();
            ourBodies.insert(rtf);
            // Only plain ANSI RTF is compared word for word with unrtf's text; every saved body is
            // still collected.
            if (IsPlainAnsiRtf(rtf)) {
                CRichText control;
                // Latin-1 maps each byte to one character, so the RTF source reaches the control
                // byte for byte.
                control.SetProperty10(QString::fromLatin1(rtf));
                EXPECT_EQ(Words(control.GetText()), UnrtfWords(rtfPath));
            }
        }
    }
    // Each RTF body the reference reader wrote is one of ours, with its CRC passing.
    for (const QByteArray& body : std::as_const(readerBodies))
        EXPECT_TRUE(ourBodies.contains(body)) << "reference body not decoded alike: " << body.left(80).constData();
    // A store that has expected exports must also have had the reference reader run on it.
    EXPECT_TRUE(haveReader || !fixture.hasExpected);
}

// Each sample store found becomes its own test case, named by FixtureTestName.
class RenderSamples : public testing::TestWithParam<FixtureStore>
{
};

} // namespace

TEST_P(RenderSamples, EveryItemRendersInBothModes)
{
    RenderEveryItem(GetParam());
}

INSTANTIATE_TEST_SUITE_P(store, RenderSamples, testing::ValuesIn(FindFixtureStores(QStringLiteral(OST_FIXTURES_DIR))),
                         FixtureTestName);
// Extra samples are optional, so this suite may end up with no instances without failing.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RenderExtraSamples);
class RenderExtraSamples : public RenderSamples
{
};
TEST_P(RenderExtraSamples, EveryItemRendersInBothModes)
{
    RenderEveryItem(GetParam());
}
// The extra stores come from FindExtraSampleStores and run through the same check as the fixtures.
INSTANTIATE_TEST_SUITE_P(store_extra, RenderExtraSamples, testing::ValuesIn(FindExtraSampleStores()), FixtureTestName);
