// Selecting an item until its preview is filled: rendering into the preview
// and property-grid models, then reading the body the page shows (the RTF
// read, the mail page unpacked), for every message of two sample stores, for
// a synthetic message with a 10 MB attachment and one with a 10 MB HTML body,
// and for mails whose transport headers hold a field of 256 KB or 1 MB in
// shapes that would cost a reader more than in step with its length
// (RenderHostileHeader/shape/bytes, the shape named in the label). The
// counters give the median and the slowest item. With the export library
// linked the store composes each item as the program does, so the
// attachment is counted once composed.
#include "properties/ItemRendering.h"
#include "properties/PreviewPage.h"
#include "properties/PropNameCatalogue.h"
#include "platform/ItemGrid.h"
#include "platform/MailPreviewModel.h"
#include "platform/PropertyGridModel.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "store/OstStore.h"
#include "HostileHeaders.h"
#include "SyntheticMailStore.h"
#include "SyntheticStores.h"
#ifdef RENDER_BENCH_COMPOSER
#include "export/ExportMessageWriter.h"
#include "TestPaths.h"
#endif

#include <benchmark/benchmark.h>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Twelve columns are inserted so that the payload columns below, up to index 10, exist in every
// row LoadFolderMessages fills.
constexpr size_t kListColumns = 12;
// These are the row payload indexes copied into a CItemRowRef, in the order node id, data block
// id, subnode block id.
constexpr size_t kColNid = 6, kColBidData = 9, kColBidSub = 10;

// names is declared before renderer, and the renderer is given a pointer to names. Because members
// are destroyed in reverse order, the renderer goes first.
struct Harness
{
    std::unique_ptr<COstStore> store;
    CTreeCtrl tree;
    CItemGrid grid;
    CMailPreviewModel preview;
    CPropertyGridModel properties;
    PropNameCatalogue names;
    std::unique_ptr<CItemRendering> renderer;
    std::vector<CItemRowRef> rows;
};

// This points the store at the renderer, preview and property grid. With RENDER_BENCH_COMPOSER it
// also points it at the export writer, so items are composed as in the program. Preview mode is
// set last, after the other pointers are in place.
void InstallRendering(Harness& h)
{
    h.store->m_pRenderer = h.renderer.get();
    h.store->m_pPreview = &h.preview;
    h.store->m_pPropertyGrid = &h.properties;
#ifdef RENDER_BENCH_COMPOSER
    h.store->m_pMessageWriter = &ExportMessageWriter();
#endif
    h.store->SetPreviewMode(&h.grid);
}

// The three name stages are registered before the renderer is built from the catalogue. The
// store's work folder is render-bench/ under the user temp folder, created first. Callers open the
// store themselves.
std::unique_ptr<Harness> NewHarness()
{
    auto h = std::make_unique<Harness>();
    h->names.RegisterStage1();
    h->names.RegisterStage2();
    h->names.RegisterStage3();
    h->renderer = std::make_unique<CItemRendering>(&h->names);
    for (size_t i = 0; i < kListColumns; ++i)
        h->grid.InsertColumn(QStringLiteral("c"), 10);
    const QString work = GetUserTempFolder() + QStringLiteral("render-bench/");
    CreateFolderPath(work);
    h->store = std::make_unique<COstStore>(work);
    return h;
}

// This returns nullptr when the store does not open. Otherwise it scans the folder tree and
// collects a row reference for each message the grid lists.
std::unique_ptr<Harness> OpenAndList(const QString& path)
{
    auto h = NewHarness();
    if (!h->store->Open(path))
        return nullptr;
    h->store->m_pTree = &h->tree;
    h->store->m_hRootItem = h->tree.InsertItem(QStringLiteral("store"), 9, 9);
    h->store->Scan(&h->tree, false, QString());
    // This is a depth-first walk with an explicit stack. Messages are loaded only for each child
    // reached, so the root item's own messages are not listed.
    std::vector<HTREEITEM> pending{h->store->m_hRootItem};
    while (!pending.empty()) {
        const HTREEITEM item = pending.back();
        pending.pop_back();
        for (HTREEITEM child = h->tree.GetChildItem(item); child; child = h->tree.GetNextSiblingItem(child)) {
            pending.push_back(child);
            int image = 0, selected = 0;
            h->tree.GetItemImage(child, image, selected);
            // The folder's tree image is passed through unchanged. The grid rows are copied right
            // after this load, before the next folder is loaded.
            h->store->LoadFolderMessages(child, &h->grid, image, 0, nullptr);
            for (size_t r = 0; r < h->grid.GetRowCount(); ++r) {
                const CItemGridRow& row = *h->grid.GetRow(r);
                h->rows.push_back({row.GetPayload(kColNid), row.GetPayload(kColBidData), row.GetPayload(kColBidSub)});
            }
        }
    }
    // Rendering is installed only after listing, so the scan and loads above run without the
    // renderer and models attached.
    InstallRendering(*h);
    return h;
}

// ShowItem renders the row into the preview and property models. When the body is a page, that
// file is also read back, as the preview would show it.
void ShowAndFill(Harness& h, const CItemRowRef& row)
{
    const QString eml = h.store->ShowItem(0, &row);
    if (h.preview.GetBody() == CMailPreviewModel::Body::Page)
        benchmark::DoNotOptimize(LoadPreviewFile(h.preview.GetPagePath()).text.size());
    benchmark::DoNotOptimize(eml.size());
}

// Times are in milliseconds per item. The times vector is cleared each iteration, so the median
// and slowest counters describe the last iteration only.
void RenderEveryMessage(benchmark::State& state, const char* fixture)
{
    const auto h = OpenAndList(QStringLiteral(OST_FIXTURES_DIR "/") + QLatin1String(fixture));
    if (!h || h->rows.empty()) {
        state.SkipWithError("store not readable");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        for (const CItemRowRef& row : h->rows) {
            QElapsedTimer timer;
            timer.start();
            ShowAndFill(*h, row);
            times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
    }
    // h->rows is non-empty here, so times holds at least one entry after an iteration. The median
    // is taken at index size/2: with 47 items that is the 24th fastest, and with 10 items the 6th,
    // the upper middle.
    std::sort(times.begin(), times.end());
    state.counters["items"] = static_cast<double>(times.size());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["slowest_ms"] = times.back();
}

// The synthetic messages: one with a 10 MB attachment, one with a 10 MB
// HTML body, in one folder of a Unicode store.
constexpr uint32_t kTopNid = 0x8022;
constexpr uint32_t kInboxNid = 0x8042;
constexpr uint32_t kAttachmentMessageNid = 0x200024;
constexpr uint32_t kHtmlMessageNid = 0x200044;
constexpr uint32_t kAttachmentNid = 0x8025;
// 10u << 20 is 10,485,760 bytes, used for both the attachment data and the HTML body.
constexpr size_t kLargeSize = 10u << 20;

// Numbered paragraphs are appended until the text reaches kLargeSize, then the closing tags are
// added. The result therefore exceeds 10,485,760 bytes by less than one line plus those tags.
std::vector<uint8_t> LargeHtml()
{
    QByteArray html = "<html><head><meta charset=\"utf-8\"></head><body>\r\n";
    for (int line = 0; html.size() < static_cast<qsizetype>(kLargeSize); ++line)
        html += "<p>Line " + QByteArray::number(line) + " of the quarterly report, with <b>bold</b> and "
                "<a href=\"https://example.com/\">a link</a>.</p>\r\n";
    html += "</body></html>\r\n";
    return std::vector<uint8_t>(html.begin(), html.end());
}

// These are the properties both synthetic messages share. Callers add the attachment child or the
// HTML body.
CNodeContent SyntheticMessage(const QString& subject)
{
    CNodeContent message;
    message.SetString(0x001A, QStringLiteral("IPM.Note"), false);
    message.SetString(0x0037, subject, false);
    message.SetString(0x0C1A, QStringLiteral("Bench Sender"), false);
    message.SetString(0x0E04, QStringLiteral("Bench Reader"), false);
    message.SetString(0x1000, QStringLiteral("A short plain body."), false);
    return message;
}

// The store is built once, on the first call. dir is a function static constructed before path, so
// the file stays on disk for the rest of the run. The write's result is not checked, so a failed
// write shows up as the Open failure in RenderSyntheticMessage.
const QString& SyntheticStore()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        CStoreBuilder builder(CStoreBuilderOptions{});
        builder.AddNode(kRootFolderNid, kRootFolderNid, FolderContent(QString(), 0, false));
        builder.AddNode(kTopNid, kRootFolderNid, FolderContent(QStringLiteral("Top of Personal Folders"), 0, false));
        builder.AddNode(kInboxNid, kTopNid, FolderContent(QStringLiteral("Inbox"), 2, false));
        CNodeContent withAttachment = SyntheticMessage(QStringLiteral("A 10 MB attachment"));
        // The attachment is a child node of the message and carries the 10 MB pattern as its data.
        CNodeContent& attachment = withAttachment.AddChildNode(kAttachmentNid);
        attachment.SetInt32(0x3705, 1);
        attachment.SetString(0x3707, QStringLiteral("archive.bin"), false);
        attachment.SetString(0x3704, QStringLiteral("archive.bin"), false);
        attachment.SetBinary(0x3701, PatternBytes(kLargeSize, 7));
        builder.AddNode(kAttachmentMessageNid, kInboxNid, withAttachment);
        CNodeContent withHtml = SyntheticMessage(QStringLiteral("A 10 MB HTML body"));
        withHtml.SetBinary(0x1013, LargeHtml());
        builder.AddNode(kHtmlMessageNid, kInboxNid, withHtml);
        const QString file = dir.filePath(QStringLiteral("render.pst"));
        builder.Build().WriteToFile(file);
        return file;
    }();
    return path;
}

// No listing is done here. The message's block ids are looked up in the node B-tree from its root,
// and the row reference is built directly. The same message is then shown in every iteration.
void RenderSyntheticMessage(benchmark::State& state, uint32_t nid)
{
    const auto h = NewHarness();
    if (!h->store->Open(SyntheticStore())) {
        state.SkipWithError("store does not open");
        return;
    }
    InstallRendering(*h);
    int64_t bidData = 0, bidSub = 0;
    h->store->SearchNbt(h->store->m_ibNbtRoot, nid, true, bidData, bidSub);
    const CItemRowRef row{nid, static_cast<uint64_t>(bidData), static_cast<uint64_t>(bidSub)};
    for (auto _ : state)
        ShowAndFill(*h, row);
    // If the property grid has no rows after the loop, nothing was rendered and the timing is
    // void.
    if (h->properties.GetRowCount() == 0)
        state.SkipWithError("nothing rendered");
}

// A mail of an ANSI store (its 8-bit plain body keeps the headers' subject)
// whose transport headers hold one hostile field of state.range(1) bytes,
// the shape state.range(0) of AllHostileHeaders(), and a file attachment.
void RenderHostileHeader(benchmark::State& state)
{
    // range(0) indexes AllHostileHeaders() and range(1) is the hostile field's size in bytes. The
    // store is written once per benchmark run, outside the timed loop.
    const HostileHeader shape = AllHostileHeaders()[static_cast<size_t>(state.range(0))];
    state.SetLabel(HostileHeaderName(shape));
    CTestMailItem item;
    item.subject = QStringLiteral("Hostile header");
    item.senderName = QStringLiteral("Ann Lee");
    item.senderAddress = QStringLiteral("ann@example.com");
    item.body = QStringLiteral("A short plain body.");
    item.transportHeaders = HostileHeaderBlock(shape, state.range(1));
    item.attachments.push_back(FileAttachment(QStringLiteral("note.txt"), QByteArray("note\n")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hostile.pst"));
    // The run needs an ANSI store that lists exactly one message; anything else is skipped.
    const auto h = WriteInboxStore(path, QStringLiteral("Hostile"), {item}, StoreLayout::Ansi) ? OpenAndList(path) : nullptr;
    if (!h || h->rows.size() != 1) {
        state.SkipWithError("store not readable");
        return;
    }
    for (auto _ : state)
        ShowAndFill(*h, h->rows[0]);
}

} // namespace

// Every shape index from 0 to count minus one is crossed with 262,144 and 1,048,576 bytes, so five
// shapes would give ten runs.
BENCHMARK(RenderHostileHeader)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int64_t>(AllHostileHeaders().size()) - 1, 1),
                   {256 << 10, 1 << 20}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderSyntheticMessage, attachment_10mb, kAttachmentMessageNid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderSyntheticMessage, html_body_10mb, kHtmlMessageNid)->Unit(benchmark::kMillisecond);
// There are three fixed iterations, and each one shows every listed message once.
BENCHMARK_CAPTURE(RenderEveryMessage, enron, "pst-extractor-npm/enron.pst")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(RenderEveryMessage, pstextractortest_ost, "pst-extractor-npm/pstextractortest@outlook.com.ost")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
