/*
 * Draws the Simple View of a CMailPreviewModel. The coloured frame and the header lines are
 * painted directly, while the body control, the attachment list and the typed-text box are child
 * widgets that Layout positions. Every change signal from the model runs OnModelChanged, which
 * pushes into the children only what differs, then lays them out again and repaints. Layout and
 * paintEvent use matching offsets, including the extra header height g for the Cc and Bcc lines,
 * so the two must be changed together. Double-clicking an attachment writes it from the source
 * mail into a folder of its own and hands it to the desktop.
 */
#include "ui/PellurnMailPreviewView.h"

#include "ui/FrameGlobals.h"
#include "ui/FrameTexts.h"
#include "ui/MainFrame.h"
#include "ui/MarrowbyApp.h"
#include "ui/MessageBodyDlg.h"

#include "platform/MessageBoxService.h"
#include "platform/ShownText.h"
#include "platform/WorkFolders.h"
#include "platform/widgets/DesktopServices.h"
#include "properties/PreviewPage.h"

#include <QApplication>
#include <QFontDatabase>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>

namespace {

// Height added to the header for each of the Cc and Bcc lines shown; Layout and paintEvent both
// sum it into g.
constexpr int kHeaderLineStep = 15;
// Room kept at the right end of the From row for the date text.
constexpr int kDateWidth = 200;
// Offset of a recipient's value from its "To:", "Cc:" or "Bcc:" label.
constexpr int kLabelIndent = 30;
const QColor kLabelColor(130, 130, 130);
const QColor kSeparatorColor(192, 192, 192);
// Only its extension matters: OpenSelected compares a saved file's icon index against this name's.
const QString kNoApplicationProbe = QStringLiteral("1.eeerw");

// Kinds 8 to 12 each have a border colour of their own; any other kind gets the grey.
QColor BorderColor(int kind)
{
    switch (kind) {
    case 8: return QColor(0, 128, 0);
    case 9: return QColor(255, 85, 85);
    case 10: return QColor(80, 80, 255);
    case 11: return QColor(255, 191, 128);
    case 12: return QColor(255, 255, 128);
    default: return QColor(133, 133, 133);
    }
}

// These kinds give the typed-text box the left half of the pane. Kind 12 has its own border colour
// but no typed text, and kind 13 is the reverse.
bool HasTypedText(int kind)
{
    return kind == 8 || kind == 9 || kind == 10 || kind == 11 || kind == 13;
}

QFont BoldFont()
{
    QFont font = QApplication::font();
    font.setBold(true);
    return font;
}

// The text is fitted to the box width first, so a long line is cut with "…" instead of wrapping or
// spilling.
void DrawLine(QPainter& painter, const QRect& box, const QString& text)
{
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     CPellurnMailPreviewView::FitHeaderLine(painter.fontMetrics(), text, box.width()));
}

} // namespace

CPellurnMailPreviewView::CPellurnMailPreviewView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PellurnMailPreviewView"));
    // The model is a child of the view, which is what ViewOf relies on to find the view from a
    // model.
    m_pModel = new CMailPreviewModel(this);
    m_pBody = new CMessageBodyDlg(this);
    m_pAttachments = new QListWidget(this);
    m_pAttachments->setObjectName(QStringLiteral("attachmentList"));
    m_pAttachments->setViewMode(QListView::ListMode);
    m_pAttachments->setFlow(QListView::TopToBottom);
    m_pAttachments->setWrapping(true);
    m_pItemText = new QPlainTextEdit(this);
    m_pItemText->setObjectName(QStringLiteral("itemText"));
    m_pItemText->setReadOnly(true);
    connect(m_pModel, &CMailPreviewModel::changed, this, &CPellurnMailPreviewView::OnModelChanged);
    connect(m_pAttachments, &QListWidget::itemDoubleClicked, this, &CPellurnMailPreviewView::OnAttachmentActivated);
    // Before any file is opened the body shows the start page.
    m_pModel->ShowPage(QStringLiteral(":/pages/selfolder.mht"));
    // Called directly so that the children match the model even if ShowPage emits no change; the
    // serial check keeps a later call from reloading the page.
    OnModelChanged();
}

QString CPellurnMailPreviewView::FitHeaderLine(const QFontMetrics& metrics, const QString& text, int width)
{
    // Only the model's cut lines are longer than a line's worth; a recipient
    // line's says after its mark how many recipients it holds, which stays
    // in view.
    const qsizetype mark = text.size() > kShownLineLength ? text.lastIndexOf(kMoreMark) : -1;
    // With no mark, or a mark as the last character, there is no tail to keep, so the whole line
    // is elided plainly.
    if (mark < 0 || mark + 1 == text.size())
        return metrics.elidedText(text, Qt::ElideRight, width);
    // The tail after the mark is measured, and its width is taken out of the room left for the
    // start. The start is elided into what remains, and the tail is then appended whole.
    const QString more = text.mid(mark + 1);
    QString start = metrics.elidedText(text.left(mark), Qt::ElideRight, width - metrics.horizontalAdvance(more));
    // Eliding may cut the mark away with the start, so it is put back in front of the tail.
    if (!start.endsWith(kMoreMark))
        start += kMoreMark;
    return start + more;
}

CPellurnMailPreviewView* CPellurnMailPreviewView::ViewOf(CMailPreviewModel* model)
{
    // Null for a null model, or for one whose parent is not a preview view.
    return model ? qobject_cast<CPellurnMailPreviewView*>(model->parent()) : nullptr;
}

void CPellurnMailPreviewView::SetHeaderTexts(const QString& to, const QString& cc, const QString& bcc)
{
    m_pModel->SetHeaderTexts(to, cc, bcc);
}

void CPellurnMailPreviewView::OnModelChanged()
{
    // The body is reloaded only when the body serial moves, so change signals for the header or
    // the attachments never reload the page.
    if (m_nShownBody != m_pModel->GetBodySerial()) {
        m_nShownBody = m_pModel->GetBodySerial();
        switch (m_pModel->GetBody()) {
        case CMailPreviewModel::Body::Status:
            m_pBody->ShowStatusText(m_pModel->GetStatusText());
            break;
        case CMailPreviewModel::Body::Page:
            // A page that is already unpacked is shown from memory; otherwise the body navigates
            // to its path.
            if (const auto& unpacked = m_pModel->GetUnpackedPage())
                m_pBody->ShowMailPage(*unpacked);
            else
                m_pBody->Navigate(m_pModel->GetPagePath());
            break;
        case CMailPreviewModel::Body::PlainText:
            m_pBody->ShowText(m_pModel->GetPlainText());
            break;
        case CMailPreviewModel::Body::Rtf:
            // The unpacked page may be null here.
            m_pBody->ShowRtf(m_pModel->GetRtfContent(), m_pModel->GetSourceMail(), m_pModel->GetUnpackedPage().get());
            break;
        }
    }
    const QStringList rows = m_pModel->GetAttachmentRows();
    QStringList shown;
    for (int i = 0; i < m_pAttachments->count(); ++i)
        shown.append(m_pAttachments->item(i)->text());
    // The list is rebuilt only when its texts differ from the model's rows, so an unrelated change
    // keeps the user's current row.
    if (shown != rows) {
        m_pAttachments->clear();
        CMarrowbyApp* app = CMarrowbyApp::Get();
        for (const QString& row : rows) {
            auto* item = new QListWidgetItem(row, m_pAttachments);
            // Without an application object the rows get no icon.
            if (app)
                item->setIcon(app->m_systemSmallIcons.GetIcon(app->m_systemSmallIcons.GetFileIconIndex(row, true), true));
        }
    }
    // The comparison is against the converted text, so unchanged text does not reset the box's
    // cursor and scroll position.
    if (m_pItemText->toPlainText() != EditControlText(m_pModel->GetItemText()))
        m_pItemText->setPlainText(EditControlText(m_pModel->GetItemText()));
    // The layout is redone on every change, because the Cc and Bcc lines and the attachments alter
    // the header's height.
    Layout(m_pModel->HasAttachments(), width(), height());
    update();
}

void CPellurnMailPreviewView::Layout(bool hasAttachments, int width, int height)
{
    const int m = kBorder;
    // A full page fills the frame inside a double border, and the other two children shrink to
    // nothing.
    if (m_pModel->IsFullPage()) {
        m_bAttachmentsLine = false;
        m_pBody->setGeometry(2 * m, 2 * m, width - 4 * m, height - 4 * m);
        m_pAttachments->setGeometry(0, 0, 0, 0);
        m_pItemText->setGeometry(0, 0, 0, 0);
        return;
    }
    // For typed-text kinds, the typed text takes the left half and the body starts one border
    // right of the middle.
    const int x0 = HasTypedText(m_pModel->GetKind()) ? width / 2 + m : 2 * m;
    // For example, with both Cc and Bcc present g is 30; with neither it is 0.
    const int g = (m_pModel->GetCcText().isEmpty() ? 0 : kHeaderLineStep)
                + (m_pModel->GetBccText().isEmpty() ? 0 : kHeaderLineStep);
    m_bAttachmentsLine = hasAttachments;
    if (hasAttachments) {
        // With kBorder 7 and g 0 the body starts at y 131. The attachment strip sits at y 75, 35
        // high, starting 100 pixels in to leave room for its label.
        const int y0 = 3 * m + g + 110;
        m_pBody->setGeometry(x0, y0, width - 2 * m - x0, height - 2 * m - y0);
        m_pAttachments->setGeometry(2 * m + 100, g + 75, width - 4 * m - 100, 35);
        m_pItemText->setGeometry(2 * m, y0, x0 - 2 * m, height - 2 * m - y0);
    } else {
        // With kBorder 7 and g 0 the body starts at y 130, and the typed text starts 20 pixels
        // higher, at 110.
        const int y0 = 5 * m + g + 95;
        m_pBody->setGeometry(x0, y0, width - 2 * m - x0, height - 2 * m - y0);
        m_pAttachments->setGeometry(0, 0, 0, 0);
        const int top = 5 * m + g + 75;
        m_pItemText->setGeometry(2 * m, top, x0 - 2 * m, height - 2 * m - top);
    }
}

void CPellurnMailPreviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout(m_pModel->HasAttachments(), width(), height());
}

void CPellurnMailPreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int m = kBorder;
    const int l = 0, t = 0, r = width(), b = height();
    const QColor border = BorderColor(m_pModel->GetKind());
    // Four strips, each kBorder wide and in the kind's colour, run along the left, top, right and
    // bottom edges; a white box with a black outline is drawn inside them.
    painter.fillRect(QRect(QPoint(l, t), QPoint(m - 1, b - 1)), border);
    painter.fillRect(QRect(QPoint(l, t), QPoint(r - 1, m - 1)), border);
    painter.fillRect(QRect(QPoint(r - m, t), QPoint(r - 1, b - 1)), border);
    painter.fillRect(QRect(QPoint(l, b - m), QPoint(r - 1, b - 1)), border);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(QRect(QPoint(l + m, t + m), QPoint(r - m - 1, b - m - 1)));
    // A full page draws only the frame; its body covers the rest.
    if (m_pModel->IsFullPage())
        return;

    const int g = (m_pModel->GetCcText().isEmpty() ? 0 : kHeaderLineStep)
                + (m_pModel->GetBccText().isEmpty() ? 0 : kHeaderLineStep);
    painter.setPen(kSeparatorColor);
    // With the attachments line the separator runs below the attachment strip at 115 + g; without
    // it, the separator stays at 95.
    const int separatorY = m_bAttachmentsLine ? 100 + g + 15 : 95;
    painter.drawLine(l + 2 * m, separatorY, r - 2 * m, separatorY);

    const int x = l + 3 * m;
    const int w = r - 3 * m - x;
    painter.setPen(Qt::black);
    painter.setFont(QApplication::font());
    // The subject goes on the top row in the normal font.
    DrawLine(painter, QRect(x, t + 3 * m, w, b), m_pModel->GetSubjectText());

    painter.setFont(BoldFont());
    painter.setPen(kLabelColor);
    if (m_bAttachmentsLine)
        DrawLine(painter, QRect(x, t + 3 * m + 55 + g, w, b), QStringLiteral("Attachments:"));
    // Each label is drawn bold and grey, and its value in normal black, kLabelIndent further
    // right.
    auto labelled = [&](int y, const QString& label, const QString& value) {
        painter.setFont(BoldFont());
        painter.setPen(kLabelColor);
        DrawLine(painter, QRect(x, y, w, b), label);
        painter.setPen(Qt::black);
        painter.setFont(QApplication::font());
        DrawLine(painter, QRect(x + kLabelIndent, y, w - kLabelIndent, b), value);
    };
    if (!m_pModel->GetToText().isEmpty())
        labelled(t + 3 * m + 39, QStringLiteral("To:"), m_pModel->GetToText());
    if (!m_pModel->GetCcText().isEmpty())
        labelled(t + 3 * m + 53, QStringLiteral("Cc:"), m_pModel->GetCcText());
    // Bcc takes the Cc row when there is no Cc line, and the row 14 pixels below it otherwise.
    if (!m_pModel->GetBccText().isEmpty())
        labelled(t + 3 * m + 53 + (m_pModel->GetCcText().isEmpty() ? 0 : 14), QStringLiteral("Bcc:"),
                 m_pModel->GetBccText());
    // The From line stops kDateWidth short of the right edge, so the date shares its row in the
    // box beside it.
    DrawLine(painter, QRect(x, t + 3 * m + 20, r - 3 * m - kDateWidth - x, b), m_pModel->GetFromText());
    DrawLine(painter, QRect(r - 3 * m - kDateWidth, t + 3 * m + 20, kDateWidth, b), m_pModel->GetDateText());
}

// Not into the item's work folder: that is wiped when the next item is
// shown, while the program the file is handed to may still be loading it.
void CPellurnMailPreviewView::OnAttachmentActivated(QListWidgetItem*)
{
    OpenSelected(GetOpenedFilesFolder());
}

void CPellurnMailPreviewView::OpenSelected(const QString& folder)
{
    const int row = m_pAttachments->currentRow();
    const QStringList names = m_pModel->GetAttachmentNames();
    // Nothing happens when no row is current, when the row is past the model's names, or when no
    // folder is given.
    if (row < 0 || row >= names.size() || folder.isEmpty())
        return;
    // The list shows the names last first; the mail holds them first first.
    const int index = static_cast<int>(names.size()) - 1 - row;
    // An empty result means the subfolder could not be made.
    const QString own = MakeOwnSubfolder(folder);
    if (own.isEmpty())
        return;
    // An empty path means the attachment was not written, and nothing is shown.
    const QString path = SaveEmlAttachment(m_pModel->GetSourceMail(), index, own);
    if (path.isEmpty())
        return;
    CMarrowbyApp* app = CMarrowbyApp::Get();
    // A saved file with the probe's icon has an extension no program is registered for, so the
    // message is shown instead of opening it.
    if (app && app->m_systemSmallIcons.GetFileIconIndex(path, true)
                   == app->m_systemSmallIcons.GetFileIconIndex(kNoApplicationProbe, true)) {
        AfxMessageBox(kNoApplicationText, MB_OK);
        return;
    }
    // The desktop may find no program for the file only when asked to open it.
    if (!OpenUrl(QUrl::fromLocalFile(path)))
        AfxMessageBox(kNoApplicationText, MB_OK);
}
