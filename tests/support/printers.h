#pragma once
// Readable GoogleTest output for Qt values (included into every test file).

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) {
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}
inline void PrintTo(const QDateTime &t, std::ostream *os) { *os << t.toString(Qt::ISODateWithMs).toStdString(); }
inline void PrintTo(const QVariant &v, std::ostream *os) {
    *os << "QVariant(" << v.typeName() << ", " << v.toString().toStdString() << ')';
}
