#pragma once
// The property-name dictionary: the symbolic name the advanced-properties grid
// shows for a property id or a named property's LID. Ids and LIDs share one id
// space, and only the first entry of an id is ever answered.
#include "platform/FrameworkLists.h"

#include <QString>
#include <cstdint>
#include <unordered_map>

class PropNameCatalogue
{
public:
    // The property type in the low 16 bits is dropped: one entry names the id
    // for every type.
    void AddTagName(uint32_t tag, const QString& name);
    void AddNamedPropName(uint32_t lid, const QString& name);

    // Start-up fills the dictionary in three steps, spread over the start of the
    // application object, of InitInstance and of the main frame.
    void RegisterStage1();
    void RegisterStage2();
    void RegisterStage3();

    // The first registered name of id, or the id as "0x%.8X".
    QString GetPropertyName(uint32_t id) const;

    const CDWordList& GetPropIds() const { return m_propIds; }
    const CStringList& GetPropNames() const { return m_propNames; }
    size_t GetCount() const { return m_propIds.GetCount(); }

private:
    void AppendEntry(uint32_t id, const QString& name);
    void RegisterTagRows(uint32_t firstId, uint32_t lastId);

    CDWordList m_propIds;
    CStringList m_propNames;
    // Position of each id's first entry, so a lookup needs no walk of the lists.
    std::unordered_map<uint32_t, size_t> m_firstEntryOf;
};
