/*
 * Every table opens with the row ID and row version columns; AddRow fills both, from the NID and
 * 0.
 */
#include "TableContent.h"

CTableContent::CTableContent()
{
    AddColumn(kPropLtpRowId, 0x0003);
    AddColumn(kPropLtpRowVersion, 0x0003);
}

CNodeContent& CTableContent::AddRow(uint32_t nid)
{
    rows.emplace_back();
    rows.back().SetInt32(kPropLtpRowId, nid);
    rows.back().SetInt32(kPropLtpRowVersion, 0);
    return rows.back();
}
