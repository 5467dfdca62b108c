#pragma once
// The agent's markdown, parsed by cmark-gfm (CommonMark with GitHub's tables and task
// lists, common/text/commonmark.h), turned into blocks that QML draws one delegate
// each: paragraphs, headings, rules, quotes, bulleted and numbered lists (nested items
// with their depth), code (a diff fence drawn as a diff view; raw HTML shown as code,
// never as markup) and tables. Inline text in the blocks is their own source, rendered
// by AgentChatUIElements (agent_chat_inline.h).
//
// While an answer streams, its text only grows: AgentMarkdownModel parses again from
// the first block that the last line decided (a block reaches to the next one, so the
// last block of the text is always among them), keeps the rows before it as they are,
// and tells the view only about rows that changed, were added or went. A
// finished answer's rendering is kept in a cache of 48 entries keyed by the whole
// text, the theme and the base font, so a theme or font change never shows a stale
// rendering.

#include "features/main/view/search_agent/text/agent_chat_inline.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QQuickItem>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

enum class MdType { paragraph, heading, horizontalRule, blockquote, unorderedList, orderedList, codeBlock, table };

struct MdBlock {
    MdType type = MdType::paragraph;
    QString content;             // paragraph or heading text, or the code of a code block
    QStringList items;           // list items, quote lines, or table rows (cells joined by U+001F)
    QList<int> depths;           // a list item's nesting (0 for the list's own items)
    QList<int> numbers;          // a list item's number, 0 for a bulleted one
    int level = 1;               // heading level 1 to 6
    std::optional<QString> meta; // a code block's info text
    // Where the block sits in the source, in lines: the first line and the line after
    // its last.
    int startLine = 0;
    int endLine = 0;
    // Whether the block announces a post draft (not drawn); set by the parser.
    bool draftMarker = false;

    bool sameContent(const MdBlock &other) const {
        return type == other.type && content == other.content && items == other.items && depths == other.depths &&
               numbers == other.numbers && level == other.level && meta == other.meta;
    }
};

class AgentMarkdown {
public:
    static QList<MdBlock> parseBlocks(const QString &text);
    // Parsing resumed at line `from` after `blocks` (the blocks that end before it).
    static QList<MdBlock> parseLines(const QStringList &lines, int from, QList<MdBlock> blocks);
    // A heading, or a paragraph of at most 120 characters once marks are removed,
    // that announces a post draft; such blocks are parsed but not drawn.
    static bool isDraftMarkerBlock(const MdBlock &block);
    static QString typeName(MdType type);
    // The cells of one table row.
    static QStringList cellsOf(const QString &row);
};

// The look a rendering depends on; two renderings are interchangeable only when all
// of it is equal.
struct MarkdownLook {
    QColor accent;
    QColor divider;
    bool dark = false;
    QString fontFamily;
    qreal fontSize = 14;
    int fontWeight = 400;
    qreal lineHeight = 1.5;
    QColor textColor;
    QString monospaceFamily;
    QString glyphFamily;

    QString key() const;
};

// One drawn block: what a delegate of the view reads.
struct MarkdownRow {
    MdBlock block;
    QString html;           // paragraph, heading, quote
    QStringList itemHtml;   // list items
    QVariantList tableRows; // a list per row of cell html, every row as wide as the header
    bool isDiff = false;
};

// The finished renderings, first in first out.
class MarkdownRenderCache {
public:
    static constexpr int kLimit = 48;
    using Rows = QSharedPointer<const QList<MarkdownRow>>;

    static MarkdownRenderCache &instance();
    Rows find(const QString &key) const;
    void insert(const QString &key, Rows rows);
    int size() const { return int(m_keys.size()); }
    bool contains(const QString &key) const { return m_rows.contains(key); }
    void clear();

    static QString keyFor(const MarkdownLook &look, const QString &text);

private:
    QStringList m_keys;
    QHash<QString, Rows> m_rows;
};

class AgentMarkdownModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // While true the text is still streaming: renderings are not cached yet.
    Q_PROPERTY(bool live READ live WRITE setLive NOTIFY liveChanged)
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor NOTIFY lookChanged)
    Q_PROPERTY(QColor dividerColor READ dividerColor WRITE setDividerColor NOTIFY lookChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY lookChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY lookChanged)
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize NOTIFY lookChanged)
    Q_PROPERTY(int fontWeight READ fontWeight WRITE setFontWeight NOTIFY lookChanged)
    Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight NOTIFY lookChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY lookChanged)
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily WRITE setMonospaceFamily NOTIFY lookChanged)
    Q_PROPERTY(QString glyphFamily READ glyphFamily WRITE setGlyphFamily NOTIFY lookChanged)
    // How many times the blocks were parsed and rows rendered (for tests and
    // measurements of streaming).
    Q_PROPERTY(int renderedRows READ renderedRows NOTIFY rowsRendered)

public:
    enum Role {
        TypeRole = Qt::UserRole + 1,
        HtmlRole,
        ItemsRole,
        LevelRole,
        MetaRole,
        CodeRole,
        IsDiffRole,
        TableRowsRole,
        ColumnsRole,
        DepthsRole,
        NumbersRole,
    };

    explicit AgentMarkdownModel(QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool live() const { return m_live; }
    void setLive(bool live);

    QColor accentColor() const { return m_look.accent; }
    void setAccentColor(const QColor &c) { changeLook(m_look.accent, c); }
    QColor dividerColor() const { return m_look.divider; }
    void setDividerColor(const QColor &c) { changeLook(m_look.divider, c); }
    bool dark() const { return m_look.dark; }
    void setDark(bool d) { changeLook(m_look.dark, d); }
    QString fontFamily() const { return m_look.fontFamily; }
    void setFontFamily(const QString &f) { changeLook(m_look.fontFamily, f); }
    qreal fontSize() const { return m_look.fontSize; }
    void setFontSize(qreal s) { changeLook(m_look.fontSize, s); }
    int fontWeight() const { return m_look.fontWeight; }
    void setFontWeight(int w) { changeLook(m_look.fontWeight, w); }
    qreal lineHeight() const { return m_look.lineHeight; }
    void setLineHeight(qreal h) { changeLook(m_look.lineHeight, h); }
    QColor textColor() const { return m_look.textColor; }
    void setTextColor(const QColor &c) { changeLook(m_look.textColor, c); }
    QString monospaceFamily() const { return m_look.monospaceFamily; }
    void setMonospaceFamily(const QString &f) { changeLook(m_look.monospaceFamily, f); }
    QString glyphFamily() const { return m_look.glyphFamily; }
    void setGlyphFamily(const QString &f) { changeLook(m_look.glyphFamily, f); }
    const MarkdownLook &look() const { return m_look; }

    int renderedRows() const { return m_renderedRows; }
    const QList<MarkdownRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static MarkdownRow render(const MdBlock &block, const MarkdownLook &look);

    // The pointer over a text of the answer: a pointing hand over a link, else the
    // text cursor.
    Q_INVOKABLE static void showLinkPointer(QQuickItem *text, bool overLink);

Q_SIGNALS:
    void textChanged();
    void liveChanged();
    void lookChanged();
    void rowsRendered();

private:
    template <class T>
    void changeLook(T &field, const T &value) {
        if (field == value)
            return;
        field = value;
        Q_EMIT lookChanged();
        m_lookDirty = true;
        refresh(false);
    }
    void refresh(bool textGrew);
    // The rows of the blocks from firstBlock on appended to rows, the first of them to
    // be row firstRow; with reuse, a block drawn the same as the row already at its
    // place keeps that row.
    void appendRows(QList<MarkdownRow> &rows, qsizetype firstRow, qsizetype firstBlock, bool reuse);
    // The rows from first on become rows.
    void apply(qsizetype first, QList<MarkdownRow> rows);
    void remember();

    QString m_text;
    bool m_live = false;
    bool m_lookDirty = false;
    MarkdownLook m_look;
    QStringList m_lines;
    QList<qsizetype> m_lineStarts;
    QList<MdBlock> m_blocks;   // every parsed block, draft markers included
    QList<MarkdownRow> m_rows; // the drawn blocks
    int m_renderedRows = 0;
};

} // namespace qm
