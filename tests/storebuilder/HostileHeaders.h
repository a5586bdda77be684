#pragma once
// Transport header blocks of a given size, each shaped to find work in a mail
// reader that grows faster than the header's length: encoded words that
// nothing closes, many short ones, folded and unbroken long lines, long
// address lists, many fields.
#include <QByteArray>
#include <vector>

enum class HostileHeader {
    UnclosedSubject,    // "Subject: =?x?B?a=?x?B?a..."
    UnclosedToName,     // a To name of the same
    ShortWordsSubject,  // a subject of many short encoded words
    FoldedSubject,      // one subject folded into many short lines
    UnbrokenSubject,    // one subject line without a blank
    EncodedNameList,    // a To list of many addresses with encoded names
    ManyFields,         // many short fields
};

const std::vector<HostileHeader>& AllHostileHeaders();
const char* HostileHeaderName(HostileHeader shape);

// A block that starts with an ordinary From field, ends with an empty line
// and holds the shape in at least size bytes.
QByteArray HostileHeaderBlock(HostileHeader shape, qsizetype size);
