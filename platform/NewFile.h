#pragma once
// Output files that must never replace or write through anything: the bytes
// go to a fresh private temp file beside the target, which then takes the
// target name only if that name is still free. A reader never sees a partial
// file under the final name, and a link planted at the name is not followed.
#include <QByteArray>
#include <QString>

// False, with reason set, when the name is taken, the folder cannot be
// written or a write failed; nothing is left behind then.
bool WriteNewFile(const QString& path, const QByteArray& bytes, QString* reason = nullptr);
