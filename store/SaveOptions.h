#pragma once
// The choices of one save run; zero and empty until a run sets them up.
#include <QString>
#include <cstdint>

class CSaveOptions
{
public:
    int32_t m_nTarget = 0;
    uint8_t m_bEngineRoute = 0;
    QString m_strSubFolder;
    QString m_strOutputFolder;
    // PST split size code 0..8 (0 never splits) and the PST name's prefix.
    int32_t m_nSplitCode = 0;
    QString m_strNamePrefix;
};
