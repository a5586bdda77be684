#pragma once
// Mailbox names in IMAP's modified UTF-7, the form dovecot also gives the
// folders of a Maildir++ store on disk.
#include <QByteArray>
#include <QString>

QByteArray EncodeModifiedUtf7(const QString& name);
// False for bytes that are not modified UTF-7 (then name is left empty).
bool DecodeModifiedUtf7(const QByteArray& encoded, QString& name);
