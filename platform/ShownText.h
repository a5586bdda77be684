#pragma once
// How much of one field from a store a widget is given. A crafted item may
// hold a name, a subject, a recipient list or a body of many megabytes: a
// widget lays out or elides its whole text on every paint, and a line with
// no place to break takes it time in the square of the line's length. A
// widget gets the start of such a field, with a mark that more follows;
// what is saved, opened or shown as bytes keeps the whole field.
#include <QString>

// A list row, a label, a header line: far wider than any screen.
inline constexpr qsizetype kShownLineLength = 4096;
// A text page (an item's body, its typed text, a property's text): many
// screens of text, in lines no longer than a long paragraph.
inline constexpr qsizetype kShownPageLength = 256 * 1024;
inline constexpr qsizetype kShownPageLineLength = 16 * 1024;

// What a page cut from an item's text tells the user to do.
inline constexpr char kSeeAllOfTheItem[] = "Save the item to see all of it.";

// What follows a line's start when the line goes on.
inline constexpr QChar kMoreMark = QChar(0x2026);

// At most limit UTF-16 units from the start of text, never ending inside a
// surrogate pair.
QString TextStart(const QString& text, qsizetype limit);

// A one-line widget's text: text itself when it fits limit, else its start
// followed by kMoreMark.
QString ShownLine(const QString& text, qsizetype limit = kShownLineLength);

// A text page's text: at most kShownPageLength characters of text, a line
// longer than kShownPageLineLength broken into lines that long (the page
// wraps them anyway, and laying out one such line would take seconds); when
// text went on (or is itself only the start of a text: goesOn), a note on a
// line of its own says how much is shown, then seeAll.
QString ShownPage(const QString& text, const QString& seeAll, bool goesOn = false);
