// How long the window goes unserved while it shows one item whose field is
// huge: a mail with an attachment name of 1 or 4 MB, a subject of one 1 MB
// line (in its transport headers too), a plain body of 50 million
// characters, an HTML body of 50 MB or 200,000 recipients, beside an ordinary mail for comparison. The real main
// window opens a store of the two mails; the ordinary one is chosen first,
// then the measured one, as a click in the item list chooses it, and the
// window is repainted whole once it shows it ("Show/..."). "Properties/..."
// then chooses each row of its Advanced Properties View in turn, with each
// of its three value pages shown (hex, 8-bit text, UTF-16 text). A 2 ms
// timer of the window's thread records the longest gap between its turns
// ("gap ms"), and the longest without the time the thread waited for a core
// the system gave to others ("own gap ms"). Run it under taskset to see one
// or two cores. The stores are written once into the working folder
// (PreviewGap-*.pst) and kept.
#include "BenchProcess.h"
#include "BenchSupport.h"
#include "HostileHeaders.h"
#include "SyntheticMailStore.h"
#include "TestMailItem.h"

#include "platform/ItemGrid.h"
#include "platform/MailPreviewModel.h"
#include "platform/PropertyGridModel.h"
#include "platform/TreeCtrl.h"
#include "platform/widgets/ItemGridView.h"
#include "ui/AdvancePropertyView.h"
#include "ui/MainFrame.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/PellurnMailPreviewView.h"
#include "ui/PellurnMailPreviewViewEX.h"
#include "ui/ScanMode.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

constexpr qsizetype kMegabyte = qsizetype(1) << 20;
// How long the window is served after it first shows the item, a repaint of
// it whole in between; a property row, one of many, a shorter while.
struct CSettle
{
    int64_t repaintAfterNs;
    int64_t endAfterNs;
};
constexpr CSettle kItemSettle{50'000'000, 150'000'000};
constexpr CSettle kRowSettle{10'000'000, 30'000'000};
// A phase that never ends is reported, not waited for; once the window has
// gone unserved this long, the rows left are not chosen ("rows" tells how
// many were).
constexpr int64_t kGiveUpNs = 300'000'000'000;
constexpr int64_t kEnoughNs = 10'000'000'000;

enum class CHostile { Ordinary, AttachmentName1MB, AttachmentName4MB, Subject1MB, Body50M, HtmlBody50MB, Recipients200k };

const char* HostileName(CHostile hostile)
{
    switch (hostile) {
    case CHostile::Ordinary: return "ordinary";
    case CHostile::AttachmentName1MB: return "attachmentName1MB";
    case CHostile::AttachmentName4MB: return "attachmentName4MB";
    case CHostile::Subject1MB: return "subject1MB";
    case CHostile::Body50M: return "body50M";
    case CHostile::HtmlBody50MB: return "htmlBody50MB";
    case CHostile::Recipients200k: return "recipients200k";
    }
    return "";
}

QApplication& App()
{
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // A profile of its own: the user's settings and work folders stay untouched.
        static QTemporaryDir root;
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = root.filePath(QString::fromLatin1(name));
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(name, QFile::encodeName(folder));
        }
        static int argc = 1;
        static char name[] = "UiPreviewGapBench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

CTestMailItem OrdinaryItem()
{
    CTestMailItem item;
    item.subject = QStringLiteral("An ordinary mail");
    item.senderName = QStringLiteral("Ordinary");
    item.senderAddress = QStringLiteral("ordinary@example.com");
    item.body = QStringLiteral("A short message.\r\n");
    item.deliveryTime = 0x01D3B58F6B1E0000ull;
    item.recipients.push_back({QStringLiteral("Reader"), QStringLiteral("reader@example.com")});
    item.attachments.push_back(FileAttachment(QStringLiteral("note.txt"), QByteArray("note\n")));
    return item;
}

CTestMailItem HostileItem(CHostile hostile)
{
    CTestMailItem item = OrdinaryItem();
    item.senderName = QStringLiteral("Hostile");
    item.deliveryTime += 1;
    switch (hostile) {
    case CHostile::Ordinary:
        break;
    case CHostile::AttachmentName1MB:
    case CHostile::AttachmentName4MB: {
        const qsizetype size = (hostile == CHostile::AttachmentName1MB ? 1 : 4) * kMegabyte;
        item.attachments = {FileAttachment(QString(size, QLatin1Char('n')) + QStringLiteral(".txt"), "long\n")};
        break;
    }
    case CHostile::Subject1MB: {
        item.transportHeaders = HostileHeaderBlock(HostileHeader::UnbrokenSubject, kMegabyte);
        item.subject = QString::fromLatin1(item.transportHeaders)
                           .section(QStringLiteral("Subject: "), 1)
                           .section(QStringLiteral("\r\n"), 0, 0);
        break;
    }
    case CHostile::Body50M: {
        const QString line = QStringLiteral("A line of a very long body, one of very many of its kind.\r\n");
        item.body.reserve(50'000'000 + line.size());
        while (item.body.size() < 50'000'000)
            item.body += line;
        break;
    }
    case CHostile::HtmlBody50MB: {
        const QByteArray paragraph = "<p>A paragraph of a very long page, one of very many of its kind.</p>\r\n";
        item.html = "<html><body>\r\n";
        item.html.reserve(50 * kMegabyte + paragraph.size());
        while (item.html.size() < 50 * kMegabyte)
            item.html += paragraph;
        item.html += "</body></html>\r\n";
        break;
    }
    case CHostile::Recipients200k:
        for (int i = 0; i < 200'000; ++i)
            item.recipients.push_back({QStringLiteral("Reader %1").arg(i), QStringLiteral("reader%1@example.com").arg(i),
                                       static_cast<uint32_t>(1 + i % 3)});
        break;
    }
    return item;
}

QString StorePath(CHostile hostile)
{
    const QString path =
        QDir::current().absoluteFilePath(QStringLiteral("PreviewGap-%1.pst").arg(QLatin1String(HostileName(hostile))));
    if (QFile::exists(path))
        return path;
    const QString part = path + QStringLiteral(".part");
    if (!WriteInboxStore(part, QStringLiteral("PreviewGap"), {OrdinaryItem(), HostileItem(hostile)}))
        return {};
    return QFile::rename(part, path) ? path : QString();
}

// Runs action from the window's event loop as a click would, and serves the
// loop until shown() holds and the window, repainted whole meanwhile, has
// been served a while. False when it never showed.
bool Watch(CMainFrame& frame, const std::function<void()>& action, const std::function<bool()>& shown,
           const CSettle& settle, CGapClock& watch)
{
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(2);
    int64_t shownAt = -1;
    bool repainted = false;
    bool ok = true;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        watch.Tick();
        if (shownAt < 0 && shown()) {
            shownAt = watch.last;
        } else if (shownAt >= 0 && !repainted && watch.last - shownAt > settle.repaintAfterNs) {
            frame.repaint();
            repainted = true;
        } else if (shownAt >= 0 && watch.last - shownAt > settle.endAfterNs) {
            loop.quit();
        } else if (watch.last > kGiveUpNs) {
            ok = false;
            loop.quit();
        }
    });
    watch.Start();
    timer.start();
    QTimer::singleShot(0, action);
    loop.exec();
    timer.stop();
    watch.Tick();
    return ok;
}

int RowOfSender(CItemGrid& grid, const QString& sender)
{
    for (size_t i = 0; i < grid.GetRowCount(); ++i)
        if (grid.GetRow(i)->GetText(kColFrom).startsWith(sender))
            return static_cast<int>(i);
    return -1;
}

void PreviewGap(benchmark::State& state, CHostile hostile, bool properties)
{
    App();
    const QString path = StorePath(hostile);
    if (path.isEmpty()) {
        state.SkipWithError("the store was not written");
        return;
    }
    QTemporaryDir work;
    CMainFrame frame;
    frame.resize(1280, 800);
    frame.show();
    QCoreApplication::processEvents();
    frame.OpenAndScanStore(path, work.filePath(QStringLiteral("work/")), SCAN_QUICK, false, QString());
    const HTREEITEM inbox = FindFolderNamed(frame.GetFolderView()->GetTreeCtrl(), TVI_ROOT, QStringLiteral("Inbox"));
    if (!inbox) {
        state.SkipWithError("the store did not open");
        return;
    }
    frame.OnFolderSelected(WPARAM(inbox), 0);
    QCoreApplication::processEvents();
    CPellurnListView& list = *frame.GetListView();
    const int ordinary = RowOfSender(list.GetItemGrid(), QStringLiteral("Ordinary"));
    const int measured = RowOfSender(list.GetItemGrid(), QStringLiteral("Hostile"));
    if (ordinary < 0 || measured < 0) {
        state.SkipWithError("the folder was not listed");
        return;
    }
    CMailPreviewModel& preview = frame.GetPreviewView()->GetModel();
    CAdvancePropertyView& advanced = *frame.GetPreviewTabs()->GetPropertyView();
    CGapClock watch;
    int rowsShown = 0;
    for (auto _ : state) {
        frame.GetPreviewTabs()->setCurrentIndex(0);
        list.GetGridView()->SelectRow(ordinary);
        QCoreApplication::processEvents();
        const QString ordinaryMail = preview.GetSourceMail();
        watch = CGapClock();
        // While the item is rendered the preview shows no mail.
        const auto showsOther = [&] {
            return !preview.GetSourceMail().isEmpty() && preview.GetSourceMail() != ordinaryMail;
        };
        if (!properties) {
            if (!Watch(frame, [&] { list.GetGridView()->SelectRow(measured); }, showsOther, kItemSettle, watch))
                state.SkipWithError("the item was not shown");
            continue;
        }
        list.GetGridView()->SelectRow(measured);
        QCoreApplication::processEvents();
        const auto tab = [&] { frame.GetPreviewTabs()->setCurrentIndex(1); };
        const auto onTab = [&] { return frame.GetPreviewTabs()->currentIndex() == 1; };
        Watch(frame, tab, onTab, kItemSettle, watch);
        QTableView* grid = advanced.GetGrid();
        QTabWidget* pages = advanced.GetPreviewTabs();
        rowsShown = 0;
        for (int page = 0; page < pages->count() && watch.longest < kEnoughNs; ++page) {
            Watch(frame, [&] { pages->setCurrentIndex(page); }, [&] { return pages->currentIndex() == page; },
                  kRowSettle, watch);
            for (int row = 0; row < grid->model()->rowCount() && watch.longest < kEnoughNs; ++row, ++rowsShown) {
                const auto choose = [&] { grid->setCurrentIndex(grid->model()->index(row, 0)); };
                // Rows without a value file leave the pages as they are.
                const auto chosen = [&] { return grid->currentIndex().row() == row; };
                if (!Watch(frame, choose, chosen, kRowSettle, watch))
                    state.SkipWithError("a property row was not shown");
            }
        }
    }
    state.counters["gap ms"] = watch.longest / 1e6;
    state.counters["own gap ms"] = watch.ownLongest / 1e6;
    if (properties)
        state.counters["rows"] = rowsShown;
}

const bool kRegistered = [] {
    for (CHostile hostile : {CHostile::Ordinary, CHostile::AttachmentName1MB, CHostile::AttachmentName4MB,
                             CHostile::Subject1MB, CHostile::Body50M, CHostile::HtmlBody50MB,
                             CHostile::Recipients200k})
        for (bool properties : {false, true}) {
            const std::string name = std::string(properties ? "Properties/" : "Show/") + HostileName(hostile);
            benchmark::RegisterBenchmark(name.c_str(), [hostile, properties](benchmark::State& state) {
                PreviewGap(state, hostile, properties);
            })->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        }
    return true;
}();

} // namespace
