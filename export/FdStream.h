#pragma once
// GMime streams over a file descriptor that read and write in large pieces.
// GMime copies content 4 KiB at a time, and its own file streams make a
// system call (and a seek) for each such step: an attachment of a few
// hundred megabytes cost hundreds of thousands of them.
#include "export/GMimeSupport.h"

#include <QByteArray>

#include <functional>
#include <optional>

// Reads the regular file from its start; the stream owns fd (closed with it).
GOwned<GMimeStream> NewFdReadStream(int fd);

// Writes at fd's own position, as write(2) does, and keeps it moving; the
// stream owns fd. Everything is written out by g_mime_stream_flush, at the
// latest when the stream goes; a write that fails fails every later one.
GOwned<GMimeStream> NewFdWriteStream(int fd);

// The same on a descriptor that stays the caller's: the stream never closes
// it. With copy, what goes to the file is also gathered there while the
// whole stays within copyLimit bytes; past that the copy becomes null and
// stays so. A failed write makes it null too: a copy is never less than the
// file.
GOwned<GMimeStream> NewFdWriteStreamOn(int fd, std::optional<QByteArray>* copy = nullptr, qsizetype copyLimit = 0);

// A write stream that keeps what is written in held while it stays within
// holdLimit bytes, and makes no file then. The first write that would pass
// the limit calls open, which makes the file and gives its descriptor (the
// caller's, never closed here; -1 fails the write); what was held goes to
// the file first, and held becomes null and stays so.
GOwned<GMimeStream> NewHeldWriteStream(std::optional<QByteArray>* held, qsizetype holdLimit,
                                       const std::function<int()>* open);
