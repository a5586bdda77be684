#pragma once
// Input record of the EML composer: its 21 texts and a further item descriptor.
#include "store/ItemInfo.h"

#include <QString>
#include <array>

class CComposeInput
{
public:
    static constexpr int kTextCount = 21;
    std::array<QString, kTextCount> m_texts;
    CItemInfo m_itemInfo;
};
