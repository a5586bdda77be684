#pragma once
// The choices of one save run and the codes that name them: the output type
// page's SaveType, the store's output format code and the save target.
#include <QString>
#include <cstdint>

// The SaveType codes of the output type page.
enum SaveTypeCode {
    kSaveTypeNone = 0, kSaveTypePst = 1, kSaveTypeMsg = 2, kSaveTypeDbx = 3, kSaveTypeEml = 4, kSaveTypeMbox = 5,
    kSaveTypeImap = 6, kSaveTypeTxt = 7, kSaveTypeRtf = 8, kSaveTypeDoc = 9, kSaveTypeHtml = 10,
    kSaveTypeMhtml = 11, kSaveTypePdf = 12,
};

// The store's output format codes (COstStore::m_nConvertCode), which the item
// list's "Save as" entries choose too. The engine's own conversion codes
// differ (a MSG is 9 there, 3 adds to the PST): see store/EngineRecords.h.
constexpr int32_t kFormatText = 0;
constexpr int32_t kFormatRtf = 1;
constexpr int32_t kFormatMsg = 3;
constexpr int32_t kFormatDoc = 4;
constexpr int32_t kFormatHtml = 5;
constexpr int32_t kFormatMht = 10;
constexpr int32_t kFormatEml = 1024;
constexpr int32_t kFormatPdf = 2001;

// CSaveOptions::m_nTarget of an IMAP account.
constexpr int32_t kImapTargetCode = 4;

// The output format code of a SaveType; -1 for the types without one.
constexpr int ConvertCodeFromSaveType(int saveType)
{
    switch (saveType) {
    case kSaveTypeTxt: return kFormatText;
    case kSaveTypeRtf: return kFormatRtf;
    case kSaveTypeMsg: return kFormatMsg;
    case kSaveTypeDoc: return kFormatDoc;
    case kSaveTypeHtml: return kFormatHtml;
    case kSaveTypeMhtml: return kFormatMht;
    case kSaveTypeEml: return kFormatEml;
    case kSaveTypePdf: return kFormatPdf;
    default: return -1;
    }
}

// Whether the items of a SaveType go through the conversion engine. EML is
// composed and copied by the program itself.
constexpr bool IsEngineSaveType(int saveType)
{
    switch (saveType) {
    case kSaveTypePst: case kSaveTypeMsg: case kSaveTypeTxt: case kSaveTypeRtf: case kSaveTypeDoc:
    case kSaveTypeHtml: case kSaveTypeMhtml: case kSaveTypePdf:
        return true;
    default:
        return false;
    }
}

class CSaveOptions
{
public:
    // kImapTargetCode is an IMAP account; any other value a file or store output.
    int32_t m_nTarget = 0;
    // Every item goes through the conversion engine.
    uint8_t m_bThroughEngine = 0;
    // The target is a store file (PST through the engine, else a store folder).
    uint8_t m_bStoreTarget = 0;
    // Destination folder, ending with "/".
    QString m_strOutputFolder;
    // PST split size code 0..8 (0 never splits) and the PST name's prefix.
    int32_t m_nSplitCode = 0;
    QString m_strNamePrefix;
};
