/*
 * Keeps one parent's children as a vector of chunks, each owning its nodes in order and recording
 * its first row and its own index. Every node records its chunk and position, so At is a binary
 * search over chunks, Next, Prev and RowOf take constant time, and an insert or removal touches
 * one chunk plus the first rows of the chunks after it. Insert and Remove keep every chunk
 * non-empty and at most kMaxChunkNodes long, with each firstRow equal to the node count of all
 * earlier chunks.
 */
#include "platform/TreeSiblings.h"

#include "platform/TreeNode.h"

#include <algorithm>

namespace {

// A chunk that grows past this splits in two halves.
constexpr size_t kMaxChunkNodes = 512;

} // namespace

CTreeSiblings::CTreeSiblings() = default;
CTreeSiblings::~CTreeSiblings() = default;

CTreeSiblingChunk& CTreeSiblings::ChunkOfRow(size_t row) const
{
    // Finds the first chunk starting after row and steps back one, so it needs at least one chunk
    // and row below m_count. With chunks starting at 0 and 256, row 300 lands on the second.
    const auto it = std::upper_bound(m_chunks.begin(), m_chunks.end(), row,
        [](size_t r, const std::unique_ptr<CTreeSiblingChunk>& c) { return r < c->firstRow; });
    return **(it - 1);
}

CTreeNode* CTreeSiblings::At(size_t row) const
{
    if (row >= m_count)
        return nullptr;
    const CTreeSiblingChunk& chunk = ChunkOfRow(row);
    return chunk.nodes[row - chunk.firstRow].get();
}

CTreeNode* CTreeSiblings::Next(const CTreeNode* node) const
{
    const CTreeSiblingChunk* chunk = node->m_chunk;
    if (node->m_pos + 1 < chunk->nodes.size())
        return chunk->nodes[node->m_pos + 1].get();
    // At the end of a chunk it takes the first node of the next chunk; front() relies on Remove
    // never leaving an empty chunk.
    return chunk->index + 1 < m_chunks.size() ? m_chunks[chunk->index + 1]->nodes.front().get() : nullptr;
}

CTreeNode* CTreeSiblings::Prev(const CTreeNode* node) const
{
    const CTreeSiblingChunk* chunk = node->m_chunk;
    if (node->m_pos > 0)
        return chunk->nodes[node->m_pos - 1].get();
    return chunk->index > 0 ? m_chunks[chunk->index - 1]->nodes.back().get() : nullptr;
}

size_t CTreeSiblings::RowOf(const CTreeNode* node) const
{
    return node->m_chunk->firstRow + node->m_pos;
}

void CTreeSiblings::Renumber(CTreeSiblingChunk& chunk, size_t fromPos)
{
    for (size_t i = fromPos; i < chunk.nodes.size(); ++i) {
        chunk.nodes[i]->m_chunk = &chunk;
        chunk.nodes[i]->m_pos = i;
    }
}

void CTreeSiblings::ShiftFirstRows(size_t fromChunk, bool grow)
{
    for (size_t i = fromChunk; i < m_chunks.size(); ++i)
        m_chunks[i]->firstRow = grow ? m_chunks[i]->firstRow + 1 : m_chunks[i]->firstRow - 1;
}

void CTreeSiblings::Split(CTreeSiblingChunk& chunk)
{
    auto tail = std::make_unique<CTreeSiblingChunk>();
    // A chunk of 513 keeps 256 nodes, and its new tail takes 257 starting at firstRow + 256;
    // Renumber points the moved nodes at the tail.
    const size_t keep = chunk.nodes.size() / 2;
    tail->nodes.assign(std::make_move_iterator(chunk.nodes.begin() + std::ptrdiff_t(keep)),
                       std::make_move_iterator(chunk.nodes.end()));
    chunk.nodes.resize(keep);
    tail->firstRow = chunk.firstRow + keep;
    Renumber(*tail, 0);
    m_chunks.insert(m_chunks.begin() + std::ptrdiff_t(chunk.index + 1), std::move(tail));
    for (size_t i = chunk.index + 1; i < m_chunks.size(); ++i)
        m_chunks[i]->index = i;
}

void CTreeSiblings::Insert(size_t row, std::unique_ptr<CTreeNode> node)
{
    if (m_chunks.empty())
        m_chunks.push_back(std::make_unique<CTreeSiblingChunk>());
    // A row past the last one goes to the end of the last chunk.
    CTreeSiblingChunk& chunk = row >= m_count ? *m_chunks.back() : ChunkOfRow(row);
    // Clamps the offset into the chunk: with 10 siblings all in one chunk, row 15 gives min(15,
    // 10) = 10, the end.
    const size_t pos = std::min(row - std::min(row, chunk.firstRow), chunk.nodes.size());
    chunk.nodes.insert(chunk.nodes.begin() + std::ptrdiff_t(pos), std::move(node));
    Renumber(chunk, pos);
    ShiftFirstRows(chunk.index + 1, true);
    ++m_count;
    if (chunk.nodes.size() > kMaxChunkNodes)
        Split(chunk);
}

std::unique_ptr<CTreeNode> CTreeSiblings::Remove(size_t row)
{
    if (row >= m_count)
        return nullptr;
    CTreeSiblingChunk& chunk = ChunkOfRow(row);
    const size_t pos = row - chunk.firstRow;
    std::unique_ptr<CTreeNode> node = std::move(chunk.nodes[pos]);
    chunk.nodes.erase(chunk.nodes.begin() + std::ptrdiff_t(pos));
    node->m_chunk = nullptr;
    node->m_pos = 0;
    --m_count;
    const size_t index = chunk.index;
    // An emptied chunk is dropped, so Next, Prev and PartitionPoint can take front() or back() of
    // any chunk; the chunks after it close up, so shifting starts at its old index.
    if (chunk.nodes.empty()) {
        m_chunks.erase(m_chunks.begin() + std::ptrdiff_t(index));
        for (size_t i = index; i < m_chunks.size(); ++i)
            m_chunks[i]->index = i;
        ShiftFirstRows(index, false);
    } else {
        Renumber(chunk, pos);
        ShiftFirstRows(index + 1, false);
    }
    return node;
}

std::vector<std::unique_ptr<CTreeNode>> CTreeSiblings::TakeAll()
{
    std::vector<std::unique_ptr<CTreeNode>> all;
    all.reserve(m_count);
    for (auto& chunk : m_chunks)
        for (auto& node : chunk->nodes) {
            node->m_chunk = nullptr;
            all.push_back(std::move(node));
        }
    m_chunks.clear();
    m_count = 0;
    return all;
}
