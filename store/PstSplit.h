#pragma once
// What the PST target needs to know about a folder and about the size at
// which a run starts a new PST file.
#include <QString>
#include <cstdint>

// The kind the engine files a folder's items under, from its container class:
// 1 mail and other, 2 tasks, 3 contacts, 4 calendar, 5 notes, 6 journal.
int FolderKindFromClass(const QString& containerClass);

// The size (bytes) at which split code splits, or -1 for codes that never do.
int64_t PstSplitThreshold(int splitCode);
// For tests only, which cannot write gigabytes: every splitting code splits
// at bytes instead (0 gives each code its own size back). Nothing a user
// reaches sets it.
void SetPstSplitThresholdForTests(int64_t bytes);

inline const QString kSplitRestartFailedText = QStringLiteral("Some problem occurs while saving");
