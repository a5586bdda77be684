#pragma once
// The names the property-name dictionary registers at start-up. Both tables
// are sorted by ascending id and hold each id once.
#include <cstdint>
#include <span>

struct PropertyNameRow
{
    uint16_t id;
    const char* name;  // ASCII
};

// Property ids (a property tag shifted right by 16) and their names.
std::span<const PropertyNameRow> PropertyTagNameRows();

// Named-property LIDs and their names.
std::span<const PropertyNameRow> NamedPropertyNameRows();
