#pragma once
// The list types the engine keeps its tables in: append at the tail, walk
// from the head, index by position. Parallel lists hold entry i of each for
// the same thing; keeping them in step is the caller's job.
#include "platform/Handles.h"

#include <QString>
#include <cstdint>
#include <vector>

template <class T>
class CFrameworkList
{
public:
    using value_type = T;

    void AddTail(const T& value) { m_items.push_back(value); }
    void RemoveAll() { m_items.clear(); }
    void Reserve(size_t count) { m_items.reserve(count); }

    size_t GetCount() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }

    const T& GetAt(size_t index) const { return m_items.at(index); }
    T& GetAt(size_t index) { return m_items.at(index); }
    void SetAt(size_t index, const T& value) { m_items.at(index) = value; }
    const T& GetHead() const { return m_items.front(); }
    const T& GetTail() const { return m_items.back(); }

    // Index of the first entry equal to value, or -1.
    long long Find(const T& value) const
    {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i] == value)
                return static_cast<long long>(i);
        return -1;
    }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }
    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }

    bool operator==(const CFrameworkList&) const = default;

private:
    std::vector<T> m_items;
};

using CInt64List = CFrameworkList<int64_t>;
using CDWordList = CFrameworkList<uint32_t>;
using CInt16List = CFrameworkList<uint16_t>;
using CStringList = CFrameworkList<QString>;
using CTreeItemList = CFrameworkList<HTREEITEM>;
