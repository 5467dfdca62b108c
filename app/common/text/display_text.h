#pragma once
// The display text helpers for QML: `DisplayText.normalizeDisplayText(text)`,
// `DisplayText.markdownToPreview(text)`, `DisplayText.chatClockTime(sentAt)`, ...
// Times may be given as a date, milliseconds since the epoch or ISO-8601 text.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace qm {

class DisplayText : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DisplayText)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString decodeHtmlEntities(const QString &text);
    Q_INVOKABLE static QString normalizeDisplayText(const QString &text);
    Q_INVOKABLE static QString markdownToPreview(const QString &markdown);
    // Empty text for a value that is not a time.
    Q_INVOKABLE static QString timeAgo(const QVariant &time);
    Q_INVOKABLE static QString chatClockTime(const QVariant &time);
    // The first character a person sees in a name (a whole grapheme cluster, so an
    // emoji made of several code points stays whole), in upper case; "?" for no name.
    Q_INVOKABLE static QString initialOf(const QString &name);

    // A date, milliseconds since the epoch or ISO-8601 text as a date and time;
    // invalid for anything else.
    static QDateTime toDateTime(const QVariant &value);
};

} // namespace qm
