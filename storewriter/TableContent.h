#pragma once
// What one table context node holds, as a store writer describes it: its
// columns and its rows (the folder hierarchy and contents tables other
// readers walk, and their templates).
#include "NodeContent.h"

#include <cstdint>
#include <vector>

constexpr uint16_t kPropLtpRowId = 0x67F2;
constexpr uint16_t kPropLtpRowVersion = 0x67F3;

struct CTableColumn
{
    uint16_t id = 0;
    uint16_t type = 0;
};

class CTableContent
{
public:
    // The row ID and row version columns, which every table opens with.
    CTableContent();
    void AddColumn(uint16_t id, uint16_t type) { columns.push_back({id, type}); }
    // A row whose row ID is nid; set its other cells with the row's setters.
    CNodeContent& AddRow(uint32_t nid);

    std::vector<CTableColumn> columns;
    // One property set per row: a column the row has no property for is
    // absent from the row (its cell bit is clear).
    std::vector<CNodeContent> rows;
    // Crafted: this many rows more after those, each with its row ID cell
    // alone, made a block at a time and listed in no row index.
    uint32_t blankRows = 0;
    // Crafted: this many copies of the last row between those and the blank
    // ones, each with a row ID of its own, made the same way: a table of
    // millions of rows that all name someone in a small store.
    uint32_t repeatedRows = 0;
};
