#pragma once
// One hand-made item for the engine tests: a composed EML with text, HTML, a
// cid: image, an attachment and an attached message; its info text; its
// property dump with a named and an unnamed high property.
#include <QByteArray>
#include <QString>
#include <cstdint>

extern const QByteArray kTestEml;
QByteArray TestInfoText(const QString& rtfPath = QString());
QByteArray DumpRecord(uint16_t id, uint16_t type, const QByteArray& name, const QByteArray& value);
QByteArray TestDump();
// The EML in sourceFolder, the info file and the dump in tempFolder.
void WriteTestItemInputs(const QString& sourceFolder, const QString& tempFolder);
