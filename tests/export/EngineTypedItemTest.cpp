// Appointments, tasks and contacts of a synthetic store saved through the
// conversion engine by the save_store driver, each output read back by a
// reader we did not write: pffexport for the PST, msgconvert and olefile for
// the MSG, the text and page files as they are.
#include "SaveStoreDriver.h"

#include "ListingTestSupport.h"
#include "NamedPropStreams.h"
#include "StoreTestSupport.h"
#include "platform/WorkFolders.h"

#include "StoreBuilder.h"
#include "TestMailItem.h"
#include "TestMessage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << text.toStdString();
}

namespace {

constexpr uint32_t kRoot = 0x122;
constexpr uint32_t kTop = 0x8022;
constexpr uint32_t kFolder = (0x800u << 5) | 0x2;
constexpr uint16_t kPtypTime = 0x0040;
constexpr uint16_t kLidTaskStartDate = 0x8104;
constexpr uint16_t kLidTaskDueDate = 0x8105;
constexpr uint16_t kLidTaskDateCompleted = 0x810F;

// Values of other named properties under ids equal to contact LIDs the map
// does not list, as a real store's contact holds them, and the labels of
// those LIDs.
struct UnlistedValue
{
    uint16_t id;
    QString value;
    QString label;
};
const UnlistedValue kUnlistedValues[] = {
    {0x8087, QStringLiteral("Hugh Bellamy"), QStringLiteral("EMAIL1 EMAIL TYPE")},
    {0x8090, QStringLiteral("-4411188319741682036"), QStringLiteral("EMAIL2 DISPLAY NAME")},
    {0x8092, QStringLiteral("1f59fa15f3574422bc04e9da2627bb22"), QStringLiteral("EMAIL2 ADDRESS TYPE")},
};

// 8 Jul 2011 12:00 UTC, as the store holds it.
const uint64_t kStart = FileTimeOfUtc(2011, 7, 8, 12, 0, 0);
const uint64_t kEnd = FileTimeOfUtc(2011, 7, 8, 13, 30, 0);

std::vector<uint8_t> Le64(uint64_t value)
{
    std::vector<uint8_t> bytes(8);
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

// One appointment whose attendees are known by name only (as Exchange keeps
// them) beside one with an address, a task and a contact without a body.
QString WriteTypedItemStore(const QString& path)
{
    CStoreBuilder builder{CStoreBuilderOptions()};
    builder.AddNode(kRoot, kRoot, FolderNodeContent(QString()));
    builder.AddNode(kNameToIdMapNid, 0,
                    NameToIdMapListing({kTestPropAppointmentStart, kTestPropAppointmentEnd, kLidTaskStartDate,
                                        kLidTaskDueDate, kLidTaskDateCompleted},
                                       {{0x8530, 0x8087}, {0x8531, 0x8090}, {0x8532, 0x8092}}));
    builder.AddNode(kTop, kRoot, FolderNodeContent(QStringLiteral("Top of Personal Folders")));
    builder.AddNode(kFolder, kTop, FolderNodeContent(QStringLiteral("Planning")));

    CTestMailItem meeting;
    meeting.subject = QStringLiteral("Budget meeting");
    meeting.senderName = QStringLiteral("Ann Organiser");
    meeting.senderAddress = QStringLiteral("ann@example.com");
    meeting.body = QStringLiteral("Bring the figures.");
    meeting.deliveryTime = kStart;
    const QString x500 = QStringLiteral("/o=ExchangeLabs/ou=Exchange Administrative Group/cn=Recipients/cn=");
    meeting.recipients = {{QStringLiteral("Cyndy Foulkrod"), x500 + QStringLiteral("cyndy"), 1, QStringLiteral("EX")},
                          {QStringLiteral("Patty Fukasawa"), x500 + QStringLiteral("patty"), 1, QStringLiteral("EX")},
                          {QStringLiteral("Bob Smith"), QStringLiteral("bob@example.com"), 1}};
    CNodeContent appointment = MailItemNodeContent(meeting, false);
    appointment.SetString(0x001A, QStringLiteral("IPM.Appointment"), false);
    appointment.SetProperty(kTestPropAppointmentStart, kPtypTime, Le64(kStart));
    appointment.SetProperty(kTestPropAppointmentEnd, kPtypTime, Le64(kEnd));
    builder.AddNode(MessageNid(0), kFolder, appointment);

    // A task and a contact, neither with a body.
    auto typed = [](const char* messageClass, const char* subject) {
        CTestMessage item;
        item.messageClass = QLatin1String(messageClass);
        item.subject = QLatin1String(subject);
        item.deliveryTime = kStart;
        return item;
    };
    CNodeContent task = MessageNodeContent(typed("IPM.Task", "File the report"), false);
    task.SetProperty(kLidTaskStartDate, kPtypTime, Le64(kStart));
    task.SetProperty(kLidTaskDueDate, kPtypTime, Le64(kEnd));
    task.SetProperty(kLidTaskDateCompleted, kPtypTime, Le64(kStart));
    builder.AddNode(MessageNid(1), kFolder, task);
    CTestMessage contact = typed("IPM.Contact", "Carla Contact");
    contact.givenName = QStringLiteral("Carla");
    contact.surname = QStringLiteral("Contact");
    CNodeContent contactNode = MessageNodeContent(contact, false);
    for (const UnlistedValue& unlisted : kUnlistedValues)
        contactNode.SetString(unlisted.id, unlisted.value, false);
    builder.AddNode(MessageNid(2), kFolder, contactNode);

    builder.Build().WriteToFile(path);
    return path;
}

QString Python(const QString& script, const QStringList& args)
{
    return RunTool(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
}

class EngineTypedItems : public ::testing::Test
{
protected:
    void SetUp() override { m_store = WriteTypedItemStore(m_dir.filePath(QStringLiteral("typed.pst"))); }

    // The store saved whole as type into a new folder; the run must save all three.
    QString Save(const QString& type)
    {
        const QString out = m_dir.filePath(type);
        QDir().mkpath(out);
        const CDriverRun run = RunSaveStore({m_store, QStringLiteral("/"), out, QStringLiteral("--type"), type});
        EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
        EXPECT_TRUE(run.report.startsWith(QStringLiteral("3 item(s) saved"))) << run.report.toStdString();
        return out;
    }

    QTemporaryDir m_dir;
    QString m_store;
};

// Every file below root whose name ends in suffix, sorted.
// Per MSG file: its subject, then each recipient storage's type and display
// name, then the streams that break the string size rule (a string stream's
// size in the property stream counts a terminator the stream does not hold),
// then whether a body stream is there.
const char* kMsgScript = R"(
import sys, struct, olefile
STRING_TYPES = {0x001F: 2, 0x001E: 1}
def check(ole, storage, header, faults):
    props = ole.openstream(storage + '__properties_version1.0').read()
    for o in range(header, len(props), 16):
        tag, flags, size = struct.unpack_from('<III', props, o)
        kind = tag & 0xFFFF
        if kind in STRING_TYPES:
            name = storage + '__substg1.0_%08X' % tag
            data = ole.openstream(name).read()
            terminator = b'\0' * STRING_TYPES[kind]
            if size != len(data) + STRING_TYPES[kind] or (data and data.endswith(terminator) and
                                                          len(data) % STRING_TYPES[kind] == 0):
                faults.append('%s size %d stream %d' % (name, size, len(data)))
for path in sys.argv[1:]:
    ole = olefile.OleFileIO(path)
    text = lambda n: ole.openstream(n).read().decode('utf-16-le')
    recips = sorted({e[0] for e in ole.listdir() if e[0].startswith('__recip_version1.0_#')})
    faults = []
    check(ole, '', 32, faults)
    rows = []
    for r in recips:
        check(ole, r + '/', 8, faults)
        props = ole.openstream(r + '/__properties_version1.0').read()
        kind = None
        for o in range(8, len(props), 16):
            tag, _, value = struct.unpack_from('<III', props, o)
            if tag == 0x0C150003:
                kind = value
        rows.append('%s:%s' % (kind, text(r + '/__substg1.0_3001001F')))
    print(text('__substg1.0_0037001F'), '|', ', '.join(rows), '|', ' '.join(faults) or 'sizes ok', '|',
          'body' if ole.exists('__substg1.0_1000001F') else 'no body')
)";

// The appointment's attendees reach the MSG and the PST each with its name
// and its kind, whether or not the EML can give an internet address; the
// task and contact without a body get none; every string stream keeps the
// size rule.
TEST_F(EngineTypedItems, RecipientsAndBodiesAsTheStoreHasThem)
{
    const QStringList msgs = FilesBelow(Save(QStringLiteral("msg")), QStringLiteral(".msg"));
    ASSERT_EQ(msgs.size(), 3);
    QStringList lines = Python(QLatin1String(kMsgScript), msgs).split('\n');
    lines.sort();
    EXPECT_EQ(lines.join('\n').toStdString(),
              QStringList({"Budget meeting | 1:Cyndy Foulkrod, 1:Patty Fukasawa, 1:Bob Smith | sizes ok | body",
                           "Carla Contact |  | sizes ok | no body", "File the report |  | sizes ok | no body"})
                  .join('\n')
                  .toStdString());

    // msgconvert matches the attendees it finds in the display list with the
    // recipient storages and writes them all.
    for (const QString& msg : msgs) {
        QProcess convert;
        convert.setWorkingDirectory(QFileInfo(msg).absolutePath());
        convert.start(QStringLiteral("msgconvert"), {QStringLiteral("--outfile"), msg + QStringLiteral(".eml"), msg});
        ASSERT_TRUE(convert.waitForFinished(60000));
        ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
    }
    const QString read = Python(QStringLiteral(R"(
import sys, email, email.policy
for p in sys.argv[1:]:
    m = email.message_from_binary_file(open(p, 'rb'), policy=email.policy.default)
    if m['subject'] == 'Budget meeting':
        print([g.display_name or g.addresses[0].display_name for g in m['to'].groups], m['cc'])
)"),
                                FilesBelow(m_dir.filePath(QStringLiteral("msg")), QStringLiteral(".msg.eml")));
    EXPECT_EQ(read.toStdString(), "['Cyndy Foulkrod', 'Patty Fukasawa', 'Bob Smith'] None");

    // pffexport: the appointment's recipients, and no body of the task and
    // the contact among the item values.
    const QStringList pstFiles = FilesBelow(Save(QStringLiteral("pst")), QStringLiteral(".PST"));
    ASSERT_EQ(pstFiles.size(), 1);
    const QString target = m_dir.filePath(QStringLiteral("pff"));
    RunTool(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-d"), QStringLiteral("-m"),
                                          QStringLiteral("all"), QStringLiteral("-t"), target, pstFiles.first()});
    const QString pff = Python(QStringLiteral(R"(
import sys, os, re
rows = []
for d, dirs, files in os.walk(sys.argv[1]):
    kind = re.fullmatch(r'(Appointment|Contact|Task)\d+', os.path.basename(d))
    if not kind:
        continue
    text = lambda f: open(os.path.join(d, f), 'rb').read().decode('utf-8') if f in files else ''
    subject = [l.split(':', 1)[1].strip() for l in text(kind.group(1) + '.txt').splitlines() if l.startswith('Subject:')]
    names = []
    for l in text('Recipients.txt').splitlines():
        if l.startswith('Display name:'):
            names.append(l.split(':', 1)[1].strip())
        elif l.startswith('Recipient type:'):
            names[-1] = l.split(':', 1)[1].strip() + ':' + names[-1]
    body = re.search(r'Entry type:\s+0x00001000\n', text('ItemValues.txt'))
    rows.append('%s | %s | %s' % (subject[0], ', '.join(names), 'body' if body else 'no body'))
for r in sorted(rows):
    print(r)
)"),
                               {target + QStringLiteral(".export")});
    EXPECT_EQ(pff.toStdString(), "Budget meeting | To:Cyndy Foulkrod, To:Patty Fukasawa, To:Bob Smith | body\n"
                                 "Carla Contact |  | no body\n"
                                 "File the report |  | no body");
}

// The typed item's dates read as the EML route writes them, never as the
// store's FILETIME numbers: the task's completion date too.
TEST_F(EngineTypedItems, TypedDatesAreDateTextInEveryPageFormat)
{
    const QString raw = QString::number(kStart);
    for (const char* type : {"txt", "html", "rtf"}) {
        SCOPED_TRACE(type);
        const QStringList files = FilesBelow(Save(QLatin1String(type)), QString());
        ASSERT_EQ(files.size(), 3);
        int dated = 0;
        for (const QString& path : files) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            EXPECT_FALSE(text.contains(raw)) << path.toStdString();
            // Local time: the day and the year stay whatever the zone.
            if (text.contains(QStringLiteral("START TIME")) || text.contains(QStringLiteral("COMPLETED DATE"))) {
                EXPECT_TRUE(text.contains(QStringLiteral("07/0"))) << text.toStdString();
                EXPECT_TRUE(text.contains(QStringLiteral("/2011 "))) << text.toStdString();
                ++dated;
            }
        }
        EXPECT_EQ(dated, 2);
    }
}

// The contact's card and every text a save writes of it leave out the
// values under ids equal to its LIDs that the map does not list.
TEST_F(EngineTypedItems, ContactShowsAndSavesNoValueOfALidItsMapLacks)
{
    auto store = std::make_unique<COstStore>(NewWorkFolder());
    ASSERT_TRUE(store->Open(m_store));
    const QString workFolder = store->m_strWorkFolder;
    QStringList texts;
    {
        CListingHarness listing(std::move(store));
        listing.List(listing.AddFolder(kFolder, QStringLiteral("Planning")), 11);
        for (int card = 0; card < listing.cards.GetCardCount(); ++card)
            texts << listing.cards.GetCardText(card / 3, card % 3);
    }
    DeleteFolderTree(workFolder);
    for (const QString& path : FilesBelow(Save(QStringLiteral("txt")), QString())) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        texts << QString::fromUtf8(file.readAll());
    }
    // The mails' texts as Python's email package decodes them.
    texts << Python(QStringLiteral(R"(
import sys, email, email.policy
for p in sys.argv[1:]:
    m = email.message_from_binary_file(open(p, 'rb'), policy=email.policy.default)
    print('\n'.join(part.get_content() for part in m.walk() if part.get_content_maintype() == 'text'))
)"),
                    FilesBelow(Save(QStringLiteral("eml")), QStringLiteral(".eml")));
    // The card, the text file and the mail each show the contact.
    ASSERT_EQ(texts.filter(QRegularExpression(QStringLiteral("GIVEN NAME ?: Carla"))).size(), 3)
        << texts.join('|').toStdString();
    for (const QString& text : texts)
        for (const UnlistedValue& unlisted : kUnlistedValues) {
            EXPECT_FALSE(text.contains(unlisted.value)) << text.toStdString();
            EXPECT_FALSE(text.contains(unlisted.label)) << text.toStdString();
        }
}

} // namespace
