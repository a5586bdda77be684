#pragma once
// An "already seen" record of 64-bit ids, asked once per item of a long walk.
// It keeps the calls of the list it replaces (AddTail, Find, RemoveAll) and
// gives the same answers to "is it there", without a search of every entry.
#include <cstdint>
#include <unordered_set>

class CSeenIdSet
{
public:
    void AddTail(int64_t id) { m_ids.insert(id); }
    // 0 when the id was added before, -1 when not.
    long long Find(int64_t id) const { return m_ids.count(id) ? 0 : -1; }
    bool Contains(int64_t id) const { return m_ids.count(id) != 0; }
    // Adds the id; false when it was there already.
    bool Insert(int64_t id) { return m_ids.insert(id).second; }
    void RemoveAll() { m_ids.clear(); }
    size_t GetCount() const { return m_ids.size(); }
    bool IsEmpty() const { return m_ids.empty(); }

private:
    std::unordered_set<int64_t> m_ids;
};
