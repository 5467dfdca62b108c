#pragma once
// Story text with light markup as the story screen draws it: *italic*, **bold** or
// ***bold***, quotations in straight or curly double quotes as dialogue, and an
// emphasis opened in the last line but not yet closed (a beat still streaming in)
// already shown emphasised. segments() is the reading; html() the rich text a QML Text
// shows, with the colours handed in.

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm::story {

struct ProseSegment {
    enum class Style { plain, italic, bold, dialogue };
    QString text;
    Style style = Style::plain;
    bool operator==(const ProseSegment &) const = default;
};

class StoryProse {
public:
    // openTail false: text that more text follows (a finished paragraph of a beat
    // still streaming in), whose last line is not the beat's last line.
    static QList<ProseSegment> segments(const QString &text, bool openTail = true);
    // The segments as rich text: ink at 86% for plain, ink for bold (weight 600) and
    // dialogue (weight 500), ink at 62% in italic; a caret " ▍" in accent while
    // writing. Line breaks are kept.
    static QString html(const QString &text, bool writing, const QColor &ink, const QColor &accent,
                        bool openTail = true);
};

// The same for QML, as the singleton StoryText.
class StoryTextFormatter : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(StoryText)
    QML_SINGLETON

public:
    explicit StoryTextFormatter(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE QString proseHtml(const QString &text, bool writing, const QColor &ink, const QColor &accent) const {
        return StoryProse::html(text, writing, ink, accent);
    }
    // A finished paragraph of a beat that is still being written.
    Q_INVOKABLE QString paragraphHtml(const QString &text, const QColor &ink, const QColor &accent) const {
        return StoryProse::html(text, false, ink, accent, false);
    }
    // An energy key's colour and word (the purple accent and "" for any other key).
    Q_INVOKABLE QColor energyTint(const QString &key) const;
    Q_INVOKABLE QString energyLabel(const QString &key) const;
};

} // namespace qm::story
