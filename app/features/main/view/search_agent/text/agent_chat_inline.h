#pragma once
// The inline text of agent answers: the inline markdown of a paragraph, heading,
// quote line, list item or table cell, parsed by cmark-gfm (each line read as words,
// never as a block), written as a small markup (links to web addresses, bare web
// addresses, @-mentions, #-hashtags, bold, italic, inline code, strike-through), the
// markup (with any the agent wrote itself) cut into styled runs, and the runs written
// as the rich text a QML Text shows.
//
// Two rules keep outside text in its place: character references are decoded in
// the text between tags only after the tags were found, so an escaped tag shows as
// typed instead of turning into markup; and only links with the scheme http or
// https can be opened, whatever else the markup names.

#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

// What a run looks like, from its open elements and its link.
struct InlineStyle {
    int weight = 400; // 400 regular, 500, 600, 700
    bool italic = false;
    enum class Line { none, underline, lineThrough } line = Line::none;
    bool monospace = false;
    QColor color;          // invalid: the base colour
    QColor underlineColor; // invalid: the text colour
    QColor background;     // invalid: none
    bool operator==(const InlineStyle &) const = default;
};

struct InlineRun {
    QString text;
    InlineStyle style;
    QString href;          // the address of a link run, else empty
    bool openable = false; // a tap opens href (http and https only)
    bool glyph = false;    // the item glyph in front of a link to one of the site's items
    bool operator==(const InlineRun &) const = default;
};

// The look of the surroundings that enters rendered text: the accent of item links.
struct InlineTheme {
    QColor accent{0xFF, 0x8B, 0x7B, 0xF7};
    QString monospaceFamily = QStringLiteral("monospace");
    QString glyphFamily; // the icon font of the item glyphs
};

class AgentChatUIElements {
public:
    // Stage 1: the inline markdown of text written as markup.
    static QString convertMarkdownToHtml(const QString &text);
    // Stages 2 and 3: the markup cut into runs, in reading order.
    static QList<InlineRun> parseHtmlToRuns(const QString &markup, const InlineTheme &theme = {});
    // Both stages, written as rich text (spans with inline styles, links as anchors).
    static QString buildHtmlText(const QString &text, const InlineTheme &theme = {});
    static QString runsToRichText(const QList<InlineRun> &runs, const InlineTheme &theme = {});

    // Character references decoded once, left to right: "&#x..;", "&#..;", "&nbsp;",
    // "&lt;", "&gt;", "&amp;", "&quot;", "&apos;". A reference that names no valid
    // character stays as written; a decoded "&" never starts another reference.
    static QString decodeEntities(const QString &text);

    // The style for text inside the open elements (in opening order).
    static InlineStyle styleForTags(const QStringList &open, const InlineTheme &theme,
                                    const std::optional<QString> &href = std::nullopt,
                                    const QMap<QString, QString> &attributes = {});
    // The platform key of an address ("twitter", "instagram", ...), by a plain search
    // for the platforms' web domains in the lower-cased address.
    static std::optional<QString> detectPlatform(const QString &address);
    static QColor platformColor(const std::optional<QString> &platform);
    // The short label of a bare address ("@name", "YouTube video", the host, ...).
    static QString formatUrlDisplay(const QString &address);
    // The icon-font glyph of an item kind ("board", "doc", ...).
    static QString itemLinkIcon(const QString &kind);
    // Whether a tap on this address may open it: the scheme http or https with a host.
    static bool isOpenableLink(const QString &address);
};

// QML's door to the inline renderer: `AgentChatText.openLink(link)` from a Text's
// linkActivated, and `AgentChatText.inlineHtml(text)` for a single line of inline
// markdown.
class AgentChatText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Opens the address through the item-link router when it may be opened;
    // false (and nothing opened) for any other scheme.
    Q_INVOKABLE static bool openLink(const QString &address);
    Q_INVOKABLE static QString inlineHtml(const QString &text, const QColor &accent);
};

} // namespace qm
