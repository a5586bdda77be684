#pragma once
// The children of one tree item, in order. They are kept in chunks of a few
// hundred, each knowing its first row, so that an insertion or removal at any
// row and the row of any child cost about the square root of the number of
// siblings rather than all of them: a store may file hundreds of thousands of
// folders under one parent, and every insertion asks for rows.
#include <cstddef>
#include <memory>
#include <vector>

class CTreeNode;

struct CTreeSiblingChunk
{
    std::vector<std::unique_ptr<CTreeNode>> nodes;
    size_t firstRow = 0;
    size_t index = 0;  // position in the sibling list's chunks
};

class CTreeSiblings
{
public:
    CTreeSiblings();
    ~CTreeSiblings();
    CTreeSiblings(const CTreeSiblings&) = delete;
    CTreeSiblings& operator=(const CTreeSiblings&) = delete;

    size_t Size() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    // Null past the end.
    CTreeNode* At(size_t row) const;
    CTreeNode* First() const { return At(0); }
    CTreeNode* Next(const CTreeNode* node) const;
    CTreeNode* Prev(const CTreeNode* node) const;
    // node must be one of these siblings.
    size_t RowOf(const CTreeNode* node) const;
    // row at most Size().
    void Insert(size_t row, std::unique_ptr<CTreeNode> node);
    std::unique_ptr<CTreeNode> Remove(size_t row);
    std::vector<std::unique_ptr<CTreeNode>> TakeAll();

    // The first row whose node satisfies isAfter, for siblings already
    // partitioned by it (false for a prefix, true for the rest).
    template <class Predicate>
    size_t PartitionPoint(Predicate isAfter) const;

private:
    CTreeSiblingChunk& ChunkOfRow(size_t row) const;
    void Renumber(CTreeSiblingChunk& chunk, size_t fromPos);
    void ShiftFirstRows(size_t fromChunk, bool grow);
    void Split(CTreeSiblingChunk& chunk);

    std::vector<std::unique_ptr<CTreeSiblingChunk>> m_chunks;
    size_t m_count = 0;
};

template <class Predicate>
size_t CTreeSiblings::PartitionPoint(Predicate isAfter) const
{
    size_t low = 0;
    size_t high = m_chunks.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (isAfter(*m_chunks[mid]->nodes.back()))
            high = mid;
        else
            low = mid + 1;
    }
    if (low == m_chunks.size())
        return m_count;
    const CTreeSiblingChunk& chunk = *m_chunks[low];
    size_t first = 0;
    size_t last = chunk.nodes.size();
    while (first < last) {
        const size_t mid = (first + last) / 2;
        if (isAfter(*chunk.nodes[mid]))
            last = mid;
        else
            first = mid + 1;
    }
    return chunk.firstRow + first;
}
