#pragma once
// One item composed as a MIME message: its mail fields and bodies gathered,
// its recipients read from the recipient table, its attachments exported
// (embedded messages composed in turn), one body picked, and the message
// written by CMimeComposer. For the item being shown or saved it also leaves
// in the store what the preview and the savers read afterwards.
#include "export/AttachmentLists.h"
#include "store/ItemInfo.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class COstStore;
class CComposeInput;
class CItemFilter;
class CPropertyList;
class CSubnodeList;

// Embedded messages nest at most this deep; deeper data is attached raw.
constexpr int kMaxEmbeddedDepth = 16;

// Recipients as display lists: "name<address>;name<address>", "name<>"
// for one without an address; and the table's rows as they are, for the
// conversion engine.
struct CRecipientLists
{
    QString to;
    QString cc;
    QString bcc;
    QList<CItemRecipient> rows;
};

class CItemComposer
{
public:
    CItemComposer(COstStore& store, CItemFilter* filter) : m_store(store), m_pFilter(filter) {}

    // The composed file, or empty: filtered out (reason stays empty) or
    // failed (reason says why). bidSub is the subnode block the item's
    // subnodes came from; an embedded message that comes back to it is
    // attached raw instead of composed again.
    QString ComposeItemEml(const CPropertyList& props, const CSubnodeList& subnodes, bool topLevel, uint64_t bidSub,
                           QString& reason);
    // The item's mail fields into input.
    void ReadItemFields(const CPropertyList& props, CComposeInput& input);
    // The fields and the body files.
    void WriteItemBodies(const CPropertyList& props, CComposeInput& input);
    // The rows of the item's recipient table under To, Cc and Bcc by their
    // recipient type, each recipient once (by address, else by name), and
    // withRows every row as the store holds it; all empty when the item has
    // no readable recipient table.
    // With rows (for the conversion engine), the rows stop where the item's
    // pass the engine's limits, and the item fails with that reason.
    CRecipientLists ReadRecipientTable(const CSubnodeList& subnodes, uint32_t codePage, bool withRows = false);
    void ListAttachments(const CSubnodeList& subnodes, uint32_t codePage, CAttachmentLists& lists);
    // The attachment's data file (its composed message for an embedded one),
    // or empty: its bytes are in held when they fit kHeldAttachmentLimit, and
    // when held is null too the subnode gives no attachment.
    QString ExportAttachment(uint64_t nid, int number, QString& fileName, const CSubnodeList& subnodes,
                             uint32_t codePage, QString& mimeType, QString& contentId, bool& embedded,
                             QByteArray& held);

    // Every file the composition wrote into the work folder; the caller
    // removes them (but those it keeps) once the item is done with.
    const QStringList& WorkFiles() const { return m_workFiles; }
    void RemoveWorkFiles(const QStringList& keep);

private:
    // True when nobody but the composer reads the bodies (a save run
    // without the conversion engine).
    bool BodiesInMemory() const;
    QString WorkFolder() const;
    QString NewWorkFile(const QString& extension);
    QString ComposeEmbedded(const QByteArray& data, uint64_t bidSub, uint32_t codePage);
    QString AttachedPath() const;
    // Counts a row for the conversion engine against its limits; false once
    // the item has passed them (capped: a value of the row was read only up
    // to kEngineValueCap), with m_strRecipientError set.
    bool TakeEngineRow(const CItemRecipient& recipient, bool capped);

    COstStore& m_store;
    CItemFilter* m_pFilter = nullptr;
    // Why an attachment's data file could not be written whole; set, it
    // fails the item (and every message it is embedded in).
    QString m_strAttachmentError;
    // The subnode blocks of the messages being composed, outermost first.
    std::vector<uint64_t> m_chain;
    QStringList m_workFiles;
    // Attachment bytes held in memory so far (see ExportAttachment).
    uint64_t m_nHeldBytes = 0;
    // The path of the attached message being composed, as the item info
    // file numbers it, and last how many messages it has had attached so
    // far; {0} for the item itself.
    QList<int> m_attachedNumbers{0};
    // The recipient rows of every message composed as an attached one so
    // far, innermost first, for the conversion engine.
    QList<CAttachedRecipients> m_attached;
    // The rows taken for the engine so far, the item's and its attached
    // messages', and the characters of their texts; why they cannot all go
    // to the engine (set, it fails the item).
    qsizetype m_nEngineRows = 0;
    qsizetype m_nEngineRowText = 0;
    QString m_strRecipientError;
};
