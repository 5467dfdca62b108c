#include "common/text/display_text.h"

#include "common/text/html_utils.h"
#include "common/text/markdown_preview.h"
#include "common/text/time_text.h"

#include <QJSValue>
#include <QTextBoundaryFinder>

namespace qm {

QString DisplayText::decodeHtmlEntities(const QString &text) { return HtmlUtils::decodeHtmlEntities(text); }

QString DisplayText::initialOf(const QString &name) {
    if (name.isEmpty())
        return QStringLiteral("?");
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = graphemes.toNextBoundary();
    return name.left(end > 0 ? end : name.size()).toUpper();
}

QString DisplayText::normalizeDisplayText(const QString &text) { return HtmlUtils::normalizeDisplayText(text); }

QString DisplayText::markdownToPreview(const QString &markdown) { return qm::markdownToPreview(markdown); }

QString DisplayText::timeAgo(const QVariant &time) {
    const QDateTime when = toDateTime(time);
    return when.isValid() ? qm::timeAgo(when) : QString();
}

QString DisplayText::chatClockTime(const QVariant &time) {
    const QDateTime when = toDateTime(time);
    return when.isValid() ? qm::chatClockTime(when) : QString();
}

QDateTime DisplayText::toDateTime(const QVariant &value) {
    QVariant v = value;
    if (v.metaType() == QMetaType::fromType<QJSValue>())
        v = v.value<QJSValue>().toVariant();
    switch (v.metaType().id()) {
    case QMetaType::QDateTime:
        return v.toDateTime();
    case QMetaType::QDate:
        return v.toDate().startOfDay();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return QDateTime::fromMSecsSinceEpoch(v.toLongLong(), Qt::UTC);
    case QMetaType::QString: {
        const QString text = v.toString().trimmed();
        QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!parsed.isValid())
            parsed = QDateTime::fromString(text, Qt::ISODate);
        return parsed;
    }
    default:
        return QDateTime();
    }
}

} // namespace qm
