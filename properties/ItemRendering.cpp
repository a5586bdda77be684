#include "properties/ItemRendering.h"

#include "properties/ItemBodyFiles.h"
#include "properties/PreviewPage.h"
#include "properties/PreviewText.h"
#include "properties/PropDumpFile.h"
#include "properties/PropNameCatalogue.h"
#include "properties/PropertyValueText.h"
#include "properties/TypedItemText.h"
#include "platform/BinaryFile.h"
#include "platform/FileTime.h"
#include "platform/MailPreviewModel.h"
#include "platform/PlannerCtrl.h"
#include "platform/PropertyGridModel.h"
#include "platform/RtfReader.h"
#include "platform/ShownText.h"
#include "platform/WorkFolders.h"
#include "store/ItemKind.h"
#include "store/MessageWriter.h"
#include "store/OstStore.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <memory>
#include <vector>

namespace {

constexpr uint16_t kPropMessageClass = 0x001A;
constexpr uint16_t kPropDeliveryTime = 0x0E06;
constexpr uint16_t kPropDisplayBcc = 0x0E02;
constexpr uint16_t kPropDisplayCc = 0x0E03;
constexpr uint16_t kPropDisplayTo = 0x0E04;
constexpr uint32_t kLidAppointmentStart = 0x820D;
// A save run empties its work folder before every so many items.
constexpr uint32_t kItemsPerSweep = 64;

QString WithSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A value written anew: a name already there (a planted link among them) is
// removed, never written through.
void WriteValueFile(const QString& path, const CPropertyItem& item)
{
    QFile::remove(path);
    if (item.cb != 0 || !item.held.isEmpty()) {
        CBinaryFile file;
        if (!file.CreateExclusive(path))
            return;
        if (item.cb != 0)
            file.Write(item.value.data(), std::min<uint64_t>(item.cb, item.value.size()));
        else
            file.Write(item.held.constData(), static_cast<uint64_t>(item.held.size()));
    } else {
        QFile::copy(item.path, path);
    }
}

// A body the store keeps in a property's temp file goes when the item's
// properties are freed; the page shown must outlive that.
QString OwnCopy(const QString& path, const CPropertyList& props, const QString& folder, const char* extension)
{
    for (const CPropertyItem* item = props.head; item; item = item->next) {
        if (!item->path.isEmpty() && item->path == path) {
            const QString copy = folder + MakeGuidTempName() + QLatin1String(extension);
            return QFile::copy(path, copy) ? copy : QString();
        }
    }
    return path;
}

} // namespace

// What the viewer shows of one item, as the item's work that may take long
// left it: plain data and files, made where no widget or model is touched.
struct CItemRendering::CItemView
{
    QString emlPath;
    // The advanced-properties grid is filled, with these rows (their value
    // files written).
    bool fillsGrid = false;
    std::vector<CPropertyGridModel::Row> gridRows;
    // The preview's body: an RTF body as read, a page (its file unpacked,
    // when it could be), or plain text.
    enum class Body { Rtf, Page, PlainText };
    Body body = Body::Page;
    QString bodyPath;
    CRtfContent rtf;
    std::shared_ptr<const CPreviewPage> page;
    QString plainText;
    QStringList attachmentNames;
    // The typed text of a contact, list, task, journal entry or appointment.
    bool typed = false;
    QString itemText;
    bool appointment = false;
};

QString CItemRendering::ShowItem(COstStore& store, int, const CItemRowRef& row)
{
    CItemView view;
    const auto read = [&] { ReadItem(store, row, view); };
    if (store.m_pItemGrid && m_runViewerWork) {
        if (!m_runViewerWork(store, read))
            return {};
    } else {
        read();
    }
    ShowItemView(store, view);
    return view.emlPath;
}

void CItemRendering::ReadItem(COstStore& store, const CItemRowRef& row, CItemView& view) const
{
    const QString folder = WithSlash(store.m_strWorkFolder.isEmpty() ? GetTempWorkFolder(QString())
                                                                     : store.m_strWorkFolder);
    const bool viewer = store.m_pItemGrid != nullptr;
    // The viewer's value and body files stay until the next item; a save
    // run's composition takes its own files away (a listing per item was a
    // twentieth of the workers' time in a run of small items).
    if (viewer || store.m_nItemsComposed++ % kItemsPerSweep == 0)
        ClearWorkFolder(folder);
    store.m_itemInfo.Reset();

    CSubnodeList subnodes;
    store.LoadSubnodeList(row.bidSub, subnodes);
    CPropertyList props;
    CHeapBlockMap blockMap;
    store.ReadNodeProperties(row.bidData, props, subnodes, blockMap);

    // Only the conversion engine reads the dump; items saved without it
    // need none. The engine has the item's properties from the dump alone:
    // an item whose dump could not be written is not composed, and its
    // reason is the dump's (ComposeReportingFailure).
    if (MayWritePropertyDump(store)) {
        const QString& dump = store.PropertyDumpPath();
        QString reason;
        if (!dump.isEmpty() && !WritePropFile(props, dump, store.m_namedProps, &reason))
            store.m_strComposeError = reason;
    } else if (store.m_pPropertyGrid) {
        ReadPropertyRows(store, props, folder, view);
    }

    view.emlPath = Compose(store, row, props, subnodes, folder);
    if (viewer && store.m_pPreview)
        ReadPreview(store, view);
    ReadItemKind(store, props, row.bidSub, view);
}

bool CItemRendering::MayWritePropertyDump(const COstStore& store) const
{
    return store.m_pItemGrid == nullptr && store.SavesThroughEngine();
}

void CItemRendering::ReadPropertyRows(COstStore& store, const CPropertyList& props, const QString& folder,
                                      CItemView& view) const
{
    view.fillsGrid = true;
    // A named property shows its LID: the map's first entry for its id.
    QHash<uint16_t, uint32_t> lidOf;
    const CNamedPropMap& map = store.m_namedProps;
    for (size_t i = 0; i < map.m_propIds.GetCount() && i < map.m_lids.GetCount(); ++i)
        if (!lidOf.contains(static_cast<uint16_t>(map.m_propIds.GetAt(i))))
            lidOf.insert(static_cast<uint16_t>(map.m_propIds.GetAt(i)), map.m_lids.GetAt(i));
    QSet<QString> usedNames;
    for (const CPropertyItem* item = props.head; item; item = item->next) {
        const uint32_t id = lidOf.value(item->PropID, item->PropID);
        if (id == kPropDeliveryTime)
            continue;
        const QString tag = QString::asprintf("0x%.8X", static_cast<uint32_t>((id << 16) | item->PropType));
        CPropertyGridModel::Row cells;
        cells[0] = m_pNames ? m_pNames->GetPropertyName(id) : QString::asprintf("0x%.8X", id);
        cells[1] = tag;
        cells[2] = GetPropTypeName(item->PropType);
        cells[3] = FormatPropValue(*item, props, item->PropID, item->PropType);
        if (item->cb != 0 || !item->path.isEmpty() || !item->held.isEmpty()) {
            // Two rows of one tag each keep their own bytes.
            QString name = tag;
            for (int n = 2; usedNames.contains(name); ++n)
                name = tag + QStringLiteral("_%1").arg(n);
            usedNames.insert(name);
            cells[CPropertyGridModel::kPathColumn] = folder + name;
            WriteValueFile(folder + name, *item);
        }
        view.gridRows.push_back(cells);
    }
}

QString CItemRendering::Compose(COstStore& store, const CItemRowRef& row, const CPropertyList& props,
                                const CSubnodeList& subnodes, const QString& folder) const
{
    store.m_bHtmlCheckRequest = 1;
    store.m_bHtmlBody = 0;
    if (store.m_pMessageWriter)
        return store.m_pMessageWriter->ComposeItemEml(store, row, props, subnodes);
    // No composer: the body files and the header texts as a composition
    // would leave them, without an EML.
    const CItemBodyFiles bodies = WriteItemBodyFiles(props, folder);
    CComposeInput& input = store.m_composeInput;
    input.m_strTextBodyFile = bodies.strTextFile;
    input.m_bTextUtf16 = bodies.bTextUtf16;
    input.m_strHtmlBodyFile = OwnCopy(bodies.strHtmlFile, props, folder, ".html");
    if (store.m_pItemGrid && !input.m_bTextUtf16)
        input.m_strTextBodyFile = OwnCopy(bodies.strTextFile, props, folder, ".txt");
    store.m_bHtmlCheckRequest = 0;
    store.m_bHtmlBody = !input.m_strHtmlBodyFile.isEmpty();
    store.m_strRtfPreviewFile = store.m_bHtmlBody ? QString() : bodies.strRtfFile;
    store.m_strHeaderTo = props.GetString(kPropDisplayTo, false);
    store.m_strHeaderCc = props.GetString(kPropDisplayCc, false);
    store.m_strHeaderBcc = props.GetString(kPropDisplayBcc, false);
    return {};
}

// The body the preview shows and the attachment names, read from the
// composed mail once; the mail's page is unpacked only where it is shown
// (or its parts are, by a page wrapped in the RTF body).
void CItemRendering::ReadPreview(COstStore& store, CItemView& view) const
{
    const CComposeInput& input = store.m_composeInput;
    const QString& eml = view.emlPath;
    bool mailPageShown = false;
    if (!store.m_strRtfPreviewFile.isEmpty()) {
        view.body = CItemView::Body::Rtf;
        view.bodyPath = store.m_strRtfPreviewFile;
        QFile file(view.bodyPath);
        if (file.open(QIODevice::ReadOnly))
            view.rtf = ReadRtf(file.readAll());
        mailPageShown = view.rtf.kind == CRtfContent::Kind::Html;
    } else if (!store.m_bHtmlBody && !input.m_strTextBodyFile.isEmpty() && input.m_bTextUtf16) {
        view.body = CItemView::Body::PlainText;
        view.plainText = ReadTextFile(input.m_strTextBodyFile, kShownPageLength + 1);
    } else {
        view.body = CItemView::Body::Page;
        view.bodyPath = !eml.isEmpty()       ? eml
                      : store.m_bHtmlBody ? input.m_strHtmlBodyFile
                                          : input.m_strTextBodyFile;
        mailPageShown = !eml.isEmpty();
        if (eml.isEmpty())
            view.page = std::make_shared<CPreviewPage>(LoadPreviewFile(view.bodyPath));
    }
    if (!eml.isEmpty()) {
        auto mail = std::make_shared<CPreviewPage>(LoadPreviewMail(eml, view.attachmentNames, mailPageShown));
        if (mailPageShown)
            view.page = std::move(mail);
    }
}

QString CItemRendering::FormatContactText(COstStore& store, const CPropertyList& props, uint64_t bidSub)
{
    return ::FormatContactText(store, props, bidSub);
}

void CItemRendering::ReadItemKind(COstStore& store, const CPropertyList& props, uint64_t bidSub,
                                  CItemView& view) const
{
    const QString messageClass = props.GetString(kPropMessageClass, false);
    if (store.m_itemInfo.m_strMessageClass.isEmpty())
        store.m_itemInfo.m_strMessageClass = messageClass;
    const int kind = ItemKindFromMessageClass(messageClass);
    QString text;
    switch (kind) {
    case kItemKindJournal: text = FormatJournalText(store, props); break;
    case kItemKindTask: text = FormatTaskText(store, props); break;
    case kItemKindAppointment: text = FormatAppointmentText(store, props); break;
    case kItemKindContact:
    case kItemKindDistList: text = ::FormatContactText(store, props, bidSub); break;
    default: return;
    }
    store.m_itemInfo.m_strType = ItemTypeOfKind(kind);
    store.m_itemInfo.m_strItemText = text;
    view.typed = true;
    view.itemText = text;
    // Only a start the text could show moves the planner: an appointment
    // without one leaves it where it is rather than at 1 January 1601.
    if (kind == kItemKindAppointment) {
        const uint16_t startId = store.m_namedProps.PropIdFromLid(kLidAppointmentStart);
        view.appointment = startId != kNoNamedPropId && !props.GetTimeText(startId, false).isEmpty();
    }
}

void CItemRendering::ShowItemView(COstStore& store, const CItemView& view) const
{
    if (view.fillsGrid && store.m_pPropertyGrid) {
        CPropertyGridModel& grid = *store.m_pPropertyGrid;
        grid.RemoveAll();
        grid.ClearPages();
        for (const CPropertyGridModel::Row& row : view.gridRows)
            grid.AddRow(row);
    }
    if (!store.m_pItemGrid)
        return;
    ShowPreview(store, view);
    if (!view.typed)
        return;
    if (store.m_pPreview)
        store.m_pPreview->SetItemText(view.itemText);
    if (view.appointment)
        MovePlannerToStart(store);
}

void CItemRendering::ShowPreview(COstStore& store, const CItemView& view) const
{
    CMailPreviewModel* preview = store.m_pPreview;
    if (!preview)
        return;
    // Before the body: a page wrapped in the RTF shows the mail's own parts.
    preview->SetSourceMail(view.emlPath);
    switch (view.body) {
    case CItemView::Body::Rtf: preview->ShowRtf(view.bodyPath, view.rtf, view.page); break;
    case CItemView::Body::Page: preview->ShowPage(view.bodyPath, view.page); break;
    case CItemView::Body::PlainText: preview->ShowPlainText(view.plainText); break;
    }
    preview->FillAttachmentList(view.attachmentNames);
    preview->SetHeaderTexts(store.m_strHeaderTo, store.m_strHeaderCc, store.m_strHeaderBcc);
}

void CItemRendering::MovePlannerToStart(COstStore& store) const
{
    if (!store.m_pPlanner)
        return;
    LocalTimeFields local;
    if (FileTimeToLocalTime(store.m_apptStartTime, local))
        store.m_pPlanner->SetDate(QDate(local.year, local.month, local.day), true);
}
