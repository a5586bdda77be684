#pragma once
// What one node holds, as a store writer describes it: the properties of its
// property context and its subnodes (attachments and other sub-objects with
// property contexts of their own, or plain data).
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class CTableContent;

struct CNodeProperty
{
    uint16_t id = 0;
    uint16_t type = 0;
    std::vector<uint8_t> value; // inline types: the 4 bytes of the record
    // When set, the value lies in a subnode of its own whose data is this
    // block or tree, already stored (crafted trees).
    uint64_t subnodeData = 0;
};

class CNodeContent
{
public:
    CNodeContent() = default;
    CNodeContent(const CNodeContent& other) { *this = other; }
    CNodeContent& operator=(const CNodeContent& other);

    void SetProperty(uint16_t id, uint16_t type, std::vector<uint8_t> value);
    void SetInt32(uint16_t id, uint32_t value);
    void SetBinary(uint16_t id, std::vector<uint8_t> value) { SetProperty(id, 0x0102, std::move(value)); }
    // PtypString (UTF-16LE) in Unicode stores, PtypString8 (Windows-1252) in ANSI ones.
    void SetString(uint16_t id, const QString& text, bool ansi);
    // A sub-object with its own property context (an attachment, NID type 5).
    CNodeContent& AddChildNode(uint32_t nid);
    // A value held in a subnode whose data is the given stored block or tree.
    void SetSubnodeValue(uint16_t id, uint16_t type, uint64_t bidData);
    // A subnode that is plain data (a value stream).
    void AddDataSubnode(uint32_t nid, std::vector<uint8_t> data);
    // A subnode that is a table context (a message's recipient or attachment table).
    void AddTableSubnode(uint32_t nid, const CTableContent& table);
    // The same without a copy of the table's values.
    void AddTableSubnode(uint32_t nid, CTableContent&& table);

    std::vector<CNodeProperty> properties;
    struct Child
    {
        uint32_t nid = 0;
        std::unique_ptr<CNodeContent> node; // null for a data subnode
        std::vector<uint8_t> data;
        std::shared_ptr<const CTableContent> table; // set for a table subnode
    };
    std::vector<Child> children;
};

// Windows-1252 bytes of text (characters outside it become '?'), no terminator.
std::vector<uint8_t> EncodeWindows1252(const QString& text);
std::vector<uint8_t> EncodeUtf16Le(const QString& text);
