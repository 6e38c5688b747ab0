// Files as the window tests read and write them: whole, as bytes.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace orvane::test {

// The bytes of a file; empty when it cannot be read.
inline QByteArray FileBytes(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the bytes as the whole file; false when it cannot be written.
inline bool WriteFileBytes(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace orvane::test
