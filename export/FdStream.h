#pragma once
// GMime streams over a file descriptor that read and write in large pieces.
// GMime copies content 4 KiB at a time, and its own file streams make a
// system call (and a seek) for each such step: an attachment of a few
// hundred megabytes cost hundreds of thousands of them.
#include "export/GMimeSupport.h"

// Reads the regular file from its start; the stream owns fd (closed with it).
GOwned<GMimeStream> NewFdReadStream(int fd);

// Writes at fd's own position, as write(2) does, and keeps it moving; the
// stream owns fd. Everything is written out by g_mime_stream_flush, at the
// latest when the stream goes; a write that fails fails every later one.
GOwned<GMimeStream> NewFdWriteStream(int fd);
