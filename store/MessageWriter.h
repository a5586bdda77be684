#pragma once
// The export side of a save run as the store engine sees it: composing an
// item as an EML file and handing that file to a writer. The export
// subsystem supplies the real one; tests supply their own.
#include <QString>

// The property dump of the item being saved, for the conversion engine, in
// the program's temp folder; it lives for one item's dispatch.
inline const QString kPropertyDumpName = QStringLiteral("11comtextjj.tProp");
// Why an item is not saved when its property dump could not be written
// whole, for a cause other than a full disk.
inline const QString kPropDumpNotWrittenText =
    QStringLiteral("The item's properties could not be written for the conversion engine");
// Why an item is not saved when its composer gave up with an exception.
inline const QString kItemNotComposedText = QStringLiteral("The item could not be composed");

class COstStore;
class CPropertyList;
struct CComposedItem;
class CSubnodeList;
struct CItemRowRef;
class CMessageWriter;

// The composer's ComposeItemEml; an exception in it is an item not composed
// (kItemNotComposedText). An item for which the store's error is set already
// (COstStore::ShowItem clears it for each item, and the rendering sets it when
// the item's property dump could not be written) is not composed: empty, with
// that error.
QString ComposeReportingFailure(CMessageWriter& composer, COstStore& store, const CItemRowRef& row,
                                const CPropertyList& props, const CSubnodeList& subnodes);

class CMessageWriter
{
public:
    virtual ~CMessageWriter() = default;

    // Composes the item as an EML file and fills the store's item descriptor
    // (sender, subject, delivery time). Returns the file's path, or an empty
    // text (with those three fields empty) when the item is not to be saved.
    virtual QString ComposeItemEml(COstStore& store, const CItemRowRef& row, const CPropertyList& props,
                                   const CSubnodeList& subnodes) = 0;
    // True when ComposeItemEml may run on several threads at once, each for
    // a store object of its own (it keeps no state of its own between calls).
    virtual bool CanComposeConcurrently() const { return false; }
    // The run's share of an item that a worker thread composed ahead (see
    // CComposeAhead): what the run does around ComposeItemEml, done when the
    // item's turn comes. The store already holds the item's info and error.
    virtual void TakeComposedItem(COstStore& /*store*/, const CComposedItem& /*item*/) {}
    // Saves one composed item through the conversion engine; by default the
    // store's own COstStore::SaveItem.
    virtual bool SaveItem(COstStore& store, const QString& emlPath);
    // Delivers one composed item without the engine (IMAP, store folder,
    // MBOX, a copy); by default the store's own COstStore::UploadItem.
    virtual bool UploadItem(COstStore& store, const QString& emlPath);
    // Prints an MHT file to a PDF at pdfPath. The store has no printing of
    // its own; without an export side that prints, PDF is not available.
    virtual bool PrintPdf(COstStore& store, const QString& mhtPath, const QString& pdfPath);
};
