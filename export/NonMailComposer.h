#pragma once
// Contacts, tasks, journal entries and appointments saved as messages: their
// composed EML gets the item type in its subject, their date, and a readable
// body made from the RTF body or from the typed item text.
#include <QString>
#include <cstdint>

class COstStore;
class CRichText;

// The typed text with the values of its time labels (FILETIME numbers in
// saving mode, see TypedItemTimeLabels) turned into local date text; every
// entry is rewritten as "<ITEM>label : value</ITEM>" CR LF.
QString ConvertItemDates(const QString& typedText);

// The text itself, or empty when it holds nothing but filler characters.
QString TextIfMeaningful(const QString& text);

// Rewrites emlPath in place. richText turns the RTF body file into plain
// text (null: a control of our own). The file is replaced only once the new
// message is written whole; when the message cannot be read or written the
// file stays as the composer made it. An RTF body file that cannot be read
// leaves the composed body as it is.
void ComposeNonMailItem(const QString& workFolder, const QString& emlPath, const QString& typedText,
                        CRichText* richText, const QString& rtfBodyFile, uint64_t deliveryTime,
                        const QString& type);

// The first step of every delivery without the conversion engine (copy,
// MBOX, store folder, IMAP): when the store's item descriptor names a
// contact, task, journal entry or appointment, the file is rewritten from
// the descriptor's typed text, RTF body file, delivery time and type. Mail
// is left as it is. True for such an item, false for mail.
bool ComposeNonMailItem(COstStore& store, const QString& emlPath);
