#pragma once
// One save run: the chosen folder with everything below it, or the chosen
// rows, composed item by item and written to the run's target. The run holds
// no widgets; the main frame and the test driver start it and show its end
// report. While it runs it is the store's message writer: composition goes
// to the composer given to it, delivery to the store's own branches, and
// every item that does not arrive is noted with its reason.
#include "export/ItemFilter.h"
#include "export/ItemInFlight.h"
#include "store/ItemRowRef.h"
#include "store/MessageWriter.h"
#include "store/SaveOptions.h"

#include "platform/Handles.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

struct COPYDATASTRUCT;
class QObject;

class COstStore;
class CPdfPipeline;
struct CEngineOutcome;
class CSaveFilters;
struct CPdfItem;

// One row the item list hands over: the message and its Lost/Deleted status.
struct CSaveRow
{
    CItemRowRef ref;
    uint8_t lost = 0;
};

struct CNotSavedItem
{
    QString folder;
    // "Item N: subject" of an item; empty for a whole folder.
    QString item;
    QString reason;
    // The items the line stands for: a folder's line counts all of its own.
    uint32_t count = 1;
};

struct CSaveRunResult
{
    // Set when the run did not start (or stopped) for a reason of its own:
    // an unavailable target, a destination that cannot be written, a failed
    // MBOX write.
    QString m_strError;
    uint32_t m_nSaved = 0;
    QString m_strDestination;
    // The MBOX file written, when the target was MBOX.
    QString m_strMboxPath;
    // The folder of the local mail store written to (m_strDestination is
    // then its name), when the target was that store.
    QString m_strStoreFolderPath;
    // The PST files the engine created and finished, in order (a split makes
    // several).
    QStringList m_pstFiles;
    // What the user must know beside the counts: a PST file that could not be
    // finished, a store file shorter than its header says.
    QStringList m_warnings;
    // What happened on the way that cost nothing beyond the items reported:
    // the conversion engine ended and a new one took over; outputs written
    // under the next free name.
    QStringList m_notes;
    std::vector<CNotSavedItem> m_notSaved;
    bool m_bCancelled = false;
    bool m_bStarted = false;
};

// The run's end box: the number saved, the destination and each item not
// saved with folder, subject and reason, or that it was cancelled. The
// number not saved counts items, so the two numbers add up to every item the
// run took.
QString FormatSaveReport(const CSaveRunResult& result);

// The type name used in the "not available" box ("EML file", "PDF file"...).
QString SaveTypeName(int saveType);


// Every item that does not arrive reaches the run one way: as a strings
// record (WM_COPYDATA kind 4) sent to the main window, whether the
// conversion engine sends it or the store's branches do
// (COstStore::ReportItemFailure, StopSaveRun). The main frame hands those
// records to OnCopyData; without a main window the run receives them itself.
class CSaveRun : public CMessageWriter, public CItemFilter
{
public:
    explicit CSaveRun(COstStore& store);
    ~CSaveRun() override;

    // What to save: a folder tree item (the store's root item saves the whole
    // store), or, when m_rows is not empty, exactly those rows.
    HTREEITEM m_hStartItem = nullptr;
    std::vector<CSaveRow> m_rows;
    int m_nSaveType = kSaveTypeNone;
    QString m_strSaveFolder;
    bool m_bExcludeDeleted = false;
    // The PST split page's choices: the size code (0 never splits) and the
    // PST name's prefix.
    int32_t m_nSplitCode = 0;
    QString m_strNamePrefix;
    const CSaveFilters* m_pSaveFilters = nullptr;
    // Composes each item as an EML; null leaves EML and MBOX not available.
    // The composer asks the run's filter (CheckItemDescriptor below).
    CMessageWriter* m_pComposer = nullptr;
    // Polled before each item and while the run waits, also once it has
    // stopped (the main window's poll pumps its events): true stops the run
    // after the current item.
    std::function<bool()> m_cancel;
    // Told after each item handed over, with the count delivered so far; a
    // PST item sent ahead counts from when it is on its way to the engine,
    // which finishes it whatever comes after.
    std::function<void(uint32_t saved)> m_progress;

    CSaveRunResult Run();
    // Whether a SaveType can be saved in this build.
    bool IsAvailable(int saveType) const;

    QString ComposeItemEml(COstStore& store, const CItemRowRef& row, const CPropertyList& props,
                           const CSubnodeList& subnodes) override;
    void TakeComposedItem(COstStore& store, const CComposedItem& item) override;
    bool SaveItem(COstStore& store, const QString& emlPath) override;
    bool UploadItem(COstStore& store, const QString& emlPath) override;
    // Prints the engine's MHT of the item to a new PDF (export/SaveRunPdf.cpp).
    // Within a run the item's Ghostscript pass may still run when this
    // returns: the item is counted, or reported, once its PDF is placed.
    bool PrintPdf(COstStore& store, const QString& mhtPath, const QString& pdfPath) override;
    // The saving filter's test of one item (every tab but "Folder Name").
    bool CheckItemDescriptor(const QString& from, const QString& to, const QString& subject,
                             const COleDateTime& delivery, const QString& messageClass) override;

    // One record of the run: kind 3 the PST's size so far, kind 4 an item
    // not saved ("Item N: subject", reason) or the run stopped ("Saving
    // stopped", reason). Records outside a run are dropped.
    void OnCopyData(const COPYDATASTRUCT* data);

private:
    struct CFolderJob
    {
        HTREEITEM item = nullptr;
        QString name;         // display name, for the report
        QString subFolder;    // below the destination, "" or ending with "/"
        QString enginePath;   // display names joined with "\"
        bool tooLong = false;
        uint32_t expected = 0;
    };
    // The run's share of composing an item: counted as seen (block debris
    // is not), named for the reports, and reported when it was not composed
    // for a reason.
    void BeginItem(const QString& subject);
    void EndComposing(COstStore& store, const QString& path, bool blockDebris);
    void CollectFolders(HTREEITEM start);
    void FindPathlessFolders();
    // Whether the folder gives its name to the saved path.
    bool HasOwnName(HTREEITEM item) const;
    QString UniqueEnginePath(const QString& parentPath, const QString& name);
    bool MakeOutputFolder(HTREEITEM item, QString& subFolder);
    // Whether the engine can take the paths of files made in folder (always,
    // for outputs it does not write file by file).
    bool FitsEnginePath(const QString& folder) const;
    uint32_t CountMessages(HTREEITEM item);
    bool OpenMbox(QString& error);
    // error: what the end box says of a run that could not start; cause,
    // when given: the engine's own reason, without the file it names.
    bool StartEngine(QString& error, QString* cause = nullptr);
    // After a start of the engine that made its PST file but could not write
    // even the file's first bytes: that file is one the engine could not
    // finish, and what the engine said of it since notesBefore is the file's
    // reason, not an item's. Returns that reason.
    QString TakeUnstartedPst(size_t notesBefore);
    // Tells the engine the folder whose items come next; false when the
    // folder's items cannot be saved.
    bool SelectEngineFolder(const QString& enginePath, HTREEITEM item, uint32_t expected, const QString& name);
    // After the run's engine was found ended: a new one for the formats of
    // one file per item (true), or the run stops (false), a PST file ending
    // with its engine.
    bool ReplaceEngine();
    void BeginReports();
    void EndReports();
    void NoteNotSaved(const QString& subject, const QString& reason);
    // The items of a folder the run did not reach after it stopped for a
    // failure (a user's cancel leaves them out of the report).
    void NoteLeftOver(const QString& folder, uint32_t count);
    // Whether an item's reason means no later item can be written either.
    bool LeavesNoRoom(const QString& reason) const;
    // Stops the run after an item that found no room for it.
    void StopForNoRoom(const QString& reason);
    // The notes that say which outputs went to the next free name.
    void NoteOutputsNamedOn();
    // Marks the PST file being written as one the engine could not finish.
    void MarkPstUnfinished(const QString& reason);
    // At the end: the items of a file never finished are not saved, and the
    // file leaves the name a finished one would have.
    void NotePstUnfinished(const QString& path, uint32_t saved, const QString& reason);
    // At the end: the MBOX file could not be closed whole (cause: the
    // system's reason, if it gave one).
    void NoteMboxUnfinished(const QString& cause);
    // The saved items of a file the run could not finish (a kind of file,
    // "PST" or "MBOX") are not saved, and the file takes the name
    // path + ".unfinished" (or a numbered one); kept gets that name, empty
    // when the file could not be renamed. False when nothing is at path.
    bool SetAsideUnfinished(const QString& path, uint32_t saved, const QString& kind, const QString& cause,
                            QString& kept);
    void Delivered(bool ok, COstStore& store);
    // Finishes the PDF items in flight: every one when all is set, otherwise
    // those done by now, after waiting for a free lane while all are taken. FALSE
    // when a cancel was seen first: the items still in flight are then
    // abandoned, each listed as not saved for the cancel.
    bool FinishPdfItems(bool all);
    void AbandonPdfItems();
    // Places the oldest PDF item's file, or reports it not saved; counts it
    // within a run.
    bool FinishOldestPdfItem();
    // Finishes the PST items the engine has answered by now, and waits for
    // the oldest while kPstItemsAhead are on their way; with all set, waits
    // for every one. Nothing else may go to the engine before they are
    // finished.
    void FinishPstItems(bool all);
    // Counts the oldest PST item on its way, or reports it not saved, with
    // the engine's outcome of it.
    void FinishOldestPstItem(const CEngineOutcome& outcome);
    // Runs report, whose reports are those of an item finished after later
    // items were taken.
    void ReportForItemInFlight(const CItemInFlight& item, const std::function<void()>& report);
    // Tells m_progress the items saved so far and those on their way to the
    // engine, which a cancel does not take back.
    void TellProgress();
    static uint8_t PollCancel(void* data);

    COstStore& m_store;
    CSaveRunResult m_result;
    std::vector<CFolderJob> m_folders;
    // Output folder of each tree item made so far; a null text for one that could not be made.
    std::map<HTREEITEM, QString> m_outputFolders;
    std::set<QString> m_usedFolders;
    // The IPM subtree and the folders above it: no part of any saved path.
    std::set<HTREEITEM> m_pathless;
    std::set<QString> m_usedEnginePaths;
    QString m_strDestination;  // ends with "/"
    // Each PST file the engine reported created, with the items it took.
    struct CPstPart
    {
        QString path;
        uint32_t saved = 0;
        bool unfinished = false;
        // What the engine said while it finished the file.
        QString reason;
    };
    std::vector<CPstPart> m_pstParts;
    // Outputs written under the next free name, their own having been taken
    // meanwhile by another program, in the order written.
    QStringList m_outputsNamedOn;
    QString m_strCurrentFolder;
    QString m_strCurrentSubject;
    uint32_t m_nSeen = 0;
    bool m_bStop = false;
    // How often the run's engine ended and a new one was started.
    int m_nEngineRestarts = 0;
    // The run stopped because its engine ended (ReplaceEngine).
    bool m_bEngineEnded = false;
    // The run stopped because the destination or the work folder has no
    // room left (StopForNoRoom).
    bool m_bNoRoom = false;
    // Items the run had in hand, or had sent ahead, after the item its engine
    // ended on: one at a time it would have stopped before them, so they are
    // counted with the folder's items the saving stopped before.
    uint32_t m_nNotReached = 0;
    bool m_bRunning = false;
    int m_nDeliveryDepth = 0;
    // Notes received so far; an item that failed without one gets a note.
    size_t m_nNotesAtItem = 0;
    // PDF items whose Ghostscript pass may still run.
    std::unique_ptr<CPdfPipeline> m_pPdfPipeline;
    // Set by PrintPdf for the item in hand: its outcome comes once its pass
    // ends (or a cancel abandons it).
    bool m_bItemInFlight = false;
    // PST items sent to the engine that it has not answered yet, oldest
    // first, each with its folder for the engine and the PST part it went to.
    struct CPstItem : CItemInFlight
    {
        QString handOverFolder;
        size_t part = 0;
    };
    std::deque<CPstItem> m_pstInFlight;
    // The item whose note is being made after later items were taken: the
    // note goes where the item's own note would have gone had it been
    // finished before the items after it. Notes put there so far shift the
    // later places.
    const CItemInFlight* m_pFinishingItem = nullptr;
    size_t m_nLateNotes = 0;
    // The run's own receiver of records while no main window is set.
    std::unique_ptr<QObject> m_pReceiver;
};
