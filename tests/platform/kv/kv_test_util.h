#pragma once
// Helpers shared by the key-value store tests.

#include "foundation/diagnostics.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

namespace qm::test {

// Collects the lines printed while it lives.
class LogCapture {
public:
    LogCapture() {
        qm::log::setPrintSink([this](const QString &line) { lines << line; });
    }
    ~LogCapture() { qm::log::setPrintSink({}); }
    QStringList lines;
};

inline QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace qm::test
