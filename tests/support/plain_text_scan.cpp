#include "plain_text_scan.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace qm::test {

namespace {

QByteArray utf16(const QString &words, bool bigEndian) {
    QByteArray out;
    out.reserve(words.size() * 2);
    for (const QChar c : words) {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xff);
        if (bigEndian) {
            out.append(high);
            out.append(low);
        } else {
            out.append(low);
            out.append(high);
        }
    }
    return out;
}

} // namespace

QList<PlainTextHit> filesHoldingPlainText(const QString &root, const QString &words, qint64 maxBytes) {
    const QList<std::pair<QString, QByteArray>> needles = {
        {QStringLiteral("UTF-8"), words.toUtf8()},
        {QStringLiteral("UTF-16BE"), utf16(words, true)},
        {QStringLiteral("UTF-16LE"), utf16(words, false)},
    };
    QList<PlainTextHit> hits;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.read(maxBytes);
        PlainTextHit hit{QDir(root).relativeFilePath(path), {}};
        for (const auto &[form, needle] : needles)
            if (!needle.isEmpty() && bytes.contains(needle))
                hit.forms << form;
        if (!hit.forms.isEmpty())
            hits << hit;
    }
    return hits;
}

QStringList plainTextFound(const QString &root, const QString &words, qint64 maxBytes) {
    QStringList out;
    for (const PlainTextHit &hit : filesHoldingPlainText(root, words, maxBytes))
        out << hit.file + QStringLiteral(": ") + hit.forms.join(QStringLiteral(", "));
    out.sort();
    return out;
}

} // namespace qm::test
