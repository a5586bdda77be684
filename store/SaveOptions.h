#pragma once
// The choices of one save run; zero and empty until a run sets them up.
#include <QString>
#include <cstdint>

class CSaveOptions
{
public:
    // 4 is an IMAP account; any other value a file or store output.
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
