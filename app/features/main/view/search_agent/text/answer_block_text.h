#pragma once
// What a row of the chat thread that holds one block of an answer draws when that block
// is a paragraph, a heading, a list, code or a table: the block's rich text (a list's
// items, a table's cells) or code, rendered here from its markdown, so that the row is
// one text item (a list, code or a table: the item the markdown column draws it with)
// instead of a markdown column with its own model, culler, hover handler and repeater.
// Any other block (a quote, a rule, a post draft's marker) or a text of several blocks
// is left to the markdown column (AgentMarkdown), which draws it as before.
//
// The rendering is that of the markdown column's model (AgentMarkdownModel::render) with
// the same look, and a paragraph's or heading's line height is put around it here as the
// column's text item puts it, so both draw the same pixels.

#include <QColor>
#include <QObject>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AnswerBlockText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The line height of a paragraph and of a heading, as factors of the font's.
    static constexpr qreal kParagraphLineHeight = 1.5;
    static constexpr qreal kHeadingLineHeight = 1.3;

    // How text is drawn: "line" (a paragraph or a heading: `type`, `level`, `html` with
    // its line height), "list" (`type`, `items` as rich text, `depths`, `numbers`),
    // "code" (`code`, `meta`, `isDiff`), "table" (`tableRows` of cells' rich text,
    // `columns`), or "" with nothing else when the markdown column draws it. accent and
    // glyphFamily are the look the rendering depends on.
    Q_INVOKABLE static QVariantMap drawn(const QString &text, const QColor &accent, const QString &glyphFamily);

    // The pointer over a text item of a row: a pointing hand over a link, else the text
    // cursor.
    Q_INVOKABLE static void showLinkPointer(QQuickItem *text, bool overLink);

    // The links of a text item's rich text, in reading order, each as `href` (its
    // address), `words` (its text as shown) and `x`, `y`, `width`, `height` (where its
    // first line of words is drawn, in the document's coordinates: the text item's with
    // no padding) and `more` (the same boxes of its words on the lines after the first,
    // for a link that wraps). A link set in several styles (a bold word inside it) is
    // one link.
    // Empty for a text without links or without a document.
    Q_INVOKABLE static QVariantList links(QQuickTextDocument *document);
};

} // namespace qm
