#include "features/main/view/search_agent/text/agent_markdown.h"

#include "common/text/commonmark.h"
#include "features/main/view/search_agent/text/agent_diff.h"

#include <QCursor>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>

namespace qm {

namespace {

// White space as the dialect counts it (Unicode's, with the byte-order mark).
bool isWhite(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 ||
           u == 0xFEFF;
}

QString trimLeft(const QString &s) {
    qsizetype i = 0;
    while (i < s.size() && isWhite(s.at(i)))
        ++i;
    return s.mid(i);
}

QString trimRight(const QString &s) {
    qsizetype n = s.size();
    while (n > 0 && isWhite(s.at(n - 1)))
        --n;
    return s.left(n);
}

QString trim(const QString &s) { return trimLeft(trimRight(s)); }

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// The blocks of one parse, from cmark's tree and the source lines it was given (as
// UTF-8, since cmark counts columns in bytes). A block's inline text is its own source,
// its containers' marks taken off, which the inline renderer reads.
class BlockReader {
public:
    BlockReader(QList<QByteArray> lines, int firstLine) : m_lines(std::move(lines)), m_firstLine(firstLine) {}

    // The source of node, from its first column on its first line to its last column on
    // its last; lines after the first lose the marks of quoteDepth quotes and their
    // indentation.
    QString source(cmark_node *node, int quoteDepth) const {
        const int first = cmark_node_get_start_line(node) - 1;
        const int last = cmark_node_get_end_line(node) - 1;
        if (first < 0 || first >= m_lines.size())
            return {};
        QStringList out;
        for (int l = first; l <= last && l < m_lines.size(); ++l) {
            QByteArray line = m_lines.at(l);
            if (l == last && cmark_node_get_end_column(node) > 0)
                line.truncate(cmark_node_get_end_column(node));
            qsizetype from = 0;
            if (l == first) {
                from = std::max(0, cmark_node_get_start_column(node) - 1);
            } else {
                for (int q = 0; q < quoteDepth; ++q) {
                    qsizetype at = from;
                    while (at < line.size() && isSpaceOrTab(line[at]))
                        ++at;
                    if (at >= line.size() || line[at] != '>')
                        break; // a lazy line
                    from = at + 1;
                }
                while (from < line.size() && isSpaceOrTab(line[from]))
                    ++from;
            }
            out.append(QString::fromUtf8(line.mid(from)));
        }
        return trim(out.join(QLatin1Char('\n')));
    }

    // The line numbers of the whole text (not of this parse).
    int absolute(int cmarkLine) const { return m_firstLine + cmarkLine - 1; }
    const QByteArray &line(int cmarkLine) const { return m_lines.at(cmarkLine - 1); }

    // The blocks of one block of the document, all of them spanning [start, end).
    void read(cmark_node *node, int start, int end, QList<MdBlock> &out) const {
        m_start = start;
        m_end = end;
        const cmark_node_type type = cmark_node_get_type(node);
        switch (type) {
        case CMARK_NODE_PARAGRAPH:
            out.append(make(MdType::paragraph, source(node, 0)));
            break;
        case CMARK_NODE_HEADING: {
            MdBlock b = make(MdType::heading, headingText(node));
            b.level = cmark_node_get_heading_level(node);
            out.append(b);
            break;
        }
        case CMARK_NODE_THEMATIC_BREAK:
            out.append(make(MdType::horizontalRule, {}));
            break;
        case CMARK_NODE_CODE_BLOCK:
            out.append(code(node));
            break;
        case CMARK_NODE_HTML_BLOCK: {
            // Raw HTML is shown as the text it is, never drawn as markup.
            MdBlock b = make(MdType::codeBlock, literal(node));
            b.meta = QStringLiteral("html");
            out.append(b);
            break;
        }
        case CMARK_NODE_BLOCK_QUOTE:
            out.append(quote(node));
            break;
        case CMARK_NODE_LIST: {
            MdBlock list = make(
                cmark_node_get_list_type(node) == CMARK_ORDERED_LIST ? MdType::orderedList : MdType::unorderedList, {});
            readList(node, 0, 0, list, out);
            if (!list.items.isEmpty())
                out.append(list);
            break;
        }
        default:
            if (isCommonMarkExtensionNode(node, "table"))
                out.append(table(node));
            else
                out.append(make(MdType::paragraph, source(node, 0)));
            break;
        }
    }

private:
    MdBlock make(MdType type, const QString &content) const {
        MdBlock b;
        b.type = type;
        b.content = content;
        b.startLine = m_start;
        b.endLine = m_end;
        b.draftMarker = AgentMarkdown::isDraftMarkerBlock(b);
        return b;
    }

    static QString literal(cmark_node *node) {
        QString text = QString::fromUtf8(cmark_node_get_literal(node));
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return text;
    }

    MdBlock code(cmark_node *node) const {
        MdBlock b = make(MdType::codeBlock, literal(node));
        b.meta = trim(QString::fromUtf8(cmark_node_get_fence_info(node)));
        return b;
    }

    // An ATX heading's words without its marks and closing sequence; a setext heading's
    // lines without the underline.
    QString headingText(cmark_node *node) const {
        const int first = cmark_node_get_start_line(node);
        const int last = cmark_node_get_end_line(node);
        const QString line = trim(QString::fromUtf8(this->line(first)));
        if (first == last && line.startsWith(QLatin1Char('#'))) {
            QString text = line;
            while (text.startsWith(QLatin1Char('#')))
                text.remove(0, 1);
            text = trim(text);
            qsizetype end = text.size();
            while (end > 0 && text.at(end - 1) == QLatin1Char('#'))
                --end;
            if (end == 0 || isWhite(text.at(end - 1)))
                text = trim(text.left(end));
            return text;
        }
        QStringList lines;
        for (int l = first; l <= last && l <= m_lines.size(); ++l)
            lines.append(trim(QString::fromUtf8(this->line(l))));
        // The underline ("===" or "---") and anything after it are not the heading's words.
        const auto isUnderline = [](const QString &line) {
            return !line.isEmpty() &&
                   (line.count(QLatin1Char('=')) == line.size() || line.count(QLatin1Char('-')) == line.size());
        };
        while (lines.size() > 1 && (lines.last().isEmpty() || isUnderline(lines.last())))
            lines.removeLast();
        return lines.join(QLatin1Char('\n'));
    }

    // A quote's lines, its own marks taken off: what it holds is drawn as its text.
    MdBlock quote(cmark_node *node) const {
        MdBlock b = make(MdType::blockquote, {});
        const int first = cmark_node_get_start_line(node);
        const int last = cmark_node_get_end_line(node);
        for (int l = first; l <= last && l <= m_lines.size(); ++l) {
            const QByteArray &line = this->line(l);
            qsizetype at = 0;
            while (at < line.size() && isSpaceOrTab(line[at]))
                ++at;
            if (at < line.size() && line[at] == '>') {
                ++at;
                if (at < line.size() && line[at] == ' ')
                    ++at;
            }
            b.items.append(trimRight(QString::fromUtf8(line.mid(at))));
        }
        while (!b.items.isEmpty() && b.items.last().isEmpty())
            b.items.removeLast();
        return b;
    }

    // The items of a list, nested ones after their parent one level deeper; a code block
    // inside an item ends the list block there, is a block of its own, and the list goes
    // on after it.
    void readList(cmark_node *list, int depth, int quoteDepth, MdBlock &block, QList<MdBlock> &out) const {
        const bool ordered = cmark_node_get_list_type(list) == CMARK_ORDERED_LIST;
        // A numbered item shows its place in its list, counted from 1 (not the number
        // written in the source).
        int number = 1;
        for (cmark_node *item = cmark_node_first_child(list); item; item = cmark_node_next(item), ++number) {
            QStringList parts;
            QString mark;
            if (isCommonMarkExtensionNode(item, "tasklist"))
                mark = cmark_gfm_extensions_get_tasklist_item_checked(item) ? QStringLiteral("\u2611 ")
                                                                            : QStringLiteral("\u2610 ");
            const auto addItem = [&] {
                if (parts.isEmpty() && mark.isEmpty())
                    return;
                block.items.append(mark + parts.join(QLatin1Char('\n')));
                block.depths.append(depth);
                block.numbers.append(ordered ? number : 0);
                parts.clear();
                mark.clear();
            };
            bool added = false;
            for (cmark_node *child = cmark_node_first_child(item); child; child = cmark_node_next(child)) {
                const cmark_node_type type = cmark_node_get_type(child);
                if (type == CMARK_NODE_LIST) {
                    addItem();
                    added = true;
                    readList(child, depth + 1, quoteDepth, block, out);
                } else if (type == CMARK_NODE_CODE_BLOCK || type == CMARK_NODE_HTML_BLOCK) {
                    addItem();
                    added = true;
                    if (!block.items.isEmpty()) {
                        out.append(block);
                        block.items.clear();
                        block.depths.clear();
                        block.numbers.clear();
                    }
                    MdBlock fence = code(child);
                    if (type == CMARK_NODE_HTML_BLOCK)
                        fence.meta = QStringLiteral("html");
                    out.append(fence);
                } else {
                    parts.append(source(child, quoteDepth));
                }
            }
            if (!added || !parts.isEmpty() || !mark.isEmpty()) {
                if (!added && parts.isEmpty())
                    parts.append(QString());
                addItem();
            }
        }
    }

    MdBlock table(cmark_node *node) const {
        MdBlock b = make(MdType::table, {});
        for (cmark_node *row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
            QStringList cells;
            for (cmark_node *cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell))
                cells.append(cmark_node_get_start_column(cell) > 0 ? source(cell, 0) : QString());
            b.items.append(cells.join(QChar(0x1F)));
        }
        return b;
    }

    QList<QByteArray> m_lines;
    int m_firstLine;
    mutable int m_start = 0;
    mutable int m_end = 0;
};

} // namespace

QStringList AgentMarkdown::cellsOf(const QString &row) {
    QString inner = trim(row);
    if (inner.startsWith(QLatin1Char('|')))
        inner.remove(0, 1);
    if (inner.endsWith(QLatin1Char('|')))
        inner.chop(1);
    QStringList cells;
    for (const QString &cell : inner.split(QLatin1Char('|')))
        cells.append(trim(cell));
    return cells;
}

QList<MdBlock> AgentMarkdown::parseBlocks(const QString &text) {
    return parseLines(text.split(QLatin1Char('\n')), 0, {});
}

QList<MdBlock> AgentMarkdown::parseLines(const QStringList &lines, int from, QList<MdBlock> blocks) {
    // cmark ends a line at "\r" too: a line's own "\r" is taken off and any other made a
    // space, so that its lines are these lines.
    QList<QByteArray> source;
    source.reserve(lines.size() - from);
    QByteArray text;
    for (qsizetype l = from; l < lines.size(); ++l) {
        QString line = lines.at(l);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line.replace(QLatin1Char('\r'), QLatin1Char(' '));
        source.append(line.toUtf8());
        text += source.last();
        text += '\n';
    }
    if (source.isEmpty())
        return blocks;
    // The blocks only: the inline text of each is read by the inline renderer, and the
    // bare-link extension is not needed for that (it is slow on some lines).
    const CommonMarkTree tree = parseCommonMark(text, CMARK_OPT_SOURCEPOS, false);
    const BlockReader reader(source, from);
    const int count = int(lines.size());
    for (cmark_node *node = cmark_node_first_child(tree.get()); node; node = cmark_node_next(node)) {
        // A block reaches to the next one (blank lines after it are its own), so that the
        // lines a growing answer adds are read again with the block they may join.
        cmark_node *next = cmark_node_next(node);
        const int start = reader.absolute(cmark_node_get_start_line(node));
        const int end = next ? reader.absolute(cmark_node_get_start_line(next)) : count;
        reader.read(node, start, end, blocks);
    }
    return blocks;
}

bool AgentMarkdown::isDraftMarkerBlock(const MdBlock &block) {
    if (block.type != MdType::heading && block.type != MdType::paragraph)
        return false;
    QString plain = block.content;
    for (const QChar mark : {QLatin1Char('*'), QLatin1Char('_'), QLatin1Char('~'), QLatin1Char('`')})
        plain.remove(mark);
    plain = trim(plain);
    if (plain.isEmpty())
        return false;
    if (block.type == MdType::paragraph && plain.size() > 120)
        return false;
    return plain.toUpper().contains(QLatin1String("POST DRAFT"));
}

QString AgentMarkdown::typeName(MdType type) {
    switch (type) {
    case MdType::paragraph:
        return QStringLiteral("paragraph");
    case MdType::heading:
        return QStringLiteral("heading");
    case MdType::horizontalRule:
        return QStringLiteral("horizontalRule");
    case MdType::blockquote:
        return QStringLiteral("blockquote");
    case MdType::unorderedList:
        return QStringLiteral("unorderedList");
    case MdType::orderedList:
        return QStringLiteral("orderedList");
    case MdType::codeBlock:
        return QStringLiteral("codeBlock");
    case MdType::table:
        return QStringLiteral("table");
    }
    return QStringLiteral("paragraph");
}

QString MarkdownLook::key() const {
    const auto colour = [](const QColor &c) {
        return c.isValid() ? QString::number(c.rgba()) : QStringLiteral("null");
    };
    return colour(accent) + QLatin1Char('|') + colour(divider) + QLatin1Char('|') +
           (dark ? QStringLiteral("dark") : QStringLiteral("light")) + QLatin1Char('|') + fontFamily +
           QLatin1Char('|') + QString::number(fontSize) + QLatin1Char('|') + QString::number(fontWeight) +
           QLatin1Char('|') + QString::number(lineHeight) + QLatin1Char('|') + colour(textColor) + QLatin1Char('|') +
           monospaceFamily + QLatin1Char('|') + glyphFamily;
}

MarkdownRenderCache &MarkdownRenderCache::instance() {
    static MarkdownRenderCache cache;
    return cache;
}

QString MarkdownRenderCache::keyFor(const MarkdownLook &look, const QString &text) {
    return look.key() + QLatin1Char('|') + text;
}

MarkdownRenderCache::Rows MarkdownRenderCache::find(const QString &key) const { return m_rows.value(key); }

void MarkdownRenderCache::insert(const QString &key, Rows rows) {
    if (m_rows.contains(key))
        return;
    while (m_keys.size() >= kLimit)
        m_rows.remove(m_keys.takeFirst());
    m_keys.append(key);
    m_rows.insert(key, std::move(rows));
}

void MarkdownRenderCache::clear() {
    m_keys.clear();
    m_rows.clear();
}

AgentMarkdownModel::AgentMarkdownModel(QObject *parent) : QAbstractListModel(parent) {}

MarkdownRow AgentMarkdownModel::render(const MdBlock &block, const MarkdownLook &look) {
    InlineTheme theme;
    if (look.accent.isValid())
        theme.accent = look.accent;
    if (!look.monospaceFamily.isEmpty())
        theme.monospaceFamily = look.monospaceFamily;
    theme.glyphFamily = look.glyphFamily;

    MarkdownRow row;
    row.block = block;
    switch (block.type) {
    case MdType::paragraph:
    case MdType::heading:
        row.html = AgentChatUIElements::buildHtmlText(block.content, theme);
        break;
    case MdType::blockquote:
        row.html = AgentChatUIElements::buildHtmlText(block.items.join(QLatin1Char('\n')), theme);
        break;
    case MdType::unorderedList:
    case MdType::orderedList:
        for (const QString &item : block.items)
            row.itemHtml.append(AgentChatUIElements::buildHtmlText(item, theme));
        break;
    case MdType::codeBlock:
        row.isDiff = AgentDiffView::isDiffFence(block.meta.value_or(QString()), block.content);
        break;
    case MdType::table: {
        qsizetype columns = 0;
        for (qsizetype r = 0; r < block.items.size(); ++r) {
            QStringList cells = block.items.at(r).split(QChar(0x1F));
            if (r == 0)
                columns = cells.size();
            cells.resize(columns);
            QStringList html;
            for (const QString &cell : cells)
                html.append(AgentChatUIElements::buildHtmlText(cell, theme));
            row.tableRows.append(html);
        }
        break;
    }
    case MdType::horizontalRule:
        break;
    }
    return row;
}

void AgentMarkdownModel::showLinkPointer(QQuickItem *text, bool overLink) {
    const Qt::CursorShape shape = overLink ? Qt::PointingHandCursor : Qt::IBeamCursor;
    if (text && text->cursor().shape() != shape)
        text->setCursor(shape);
}

void AgentMarkdownModel::setText(const QString &text) {
    if (text == m_text)
        return;
    const bool grew = !m_text.isEmpty() && text.startsWith(m_text);
    m_text = text;
    refresh(grew);
    Q_EMIT textChanged();
}

void AgentMarkdownModel::setLive(bool live) {
    if (live == m_live)
        return;
    m_live = live;
    if (!m_live)
        remember();
    Q_EMIT liveChanged();
}

void AgentMarkdownModel::remember() {
    if (m_live || trim(m_text).isEmpty() || m_blocks.isEmpty())
        return;
    MarkdownRenderCache::instance().insert(MarkdownRenderCache::keyFor(m_look, m_text),
                                           QSharedPointer<const QList<MarkdownRow>>::create(m_rows));
}

void AgentMarkdownModel::refresh(bool textGrew) {
    if (trim(m_text).isEmpty()) {
        m_lines.clear();
        m_lineStarts.clear();
        m_blocks.clear();
        apply(0, {});
        return;
    }
    const bool incremental = textGrew && !m_lookDirty && !m_blocks.isEmpty() && !m_lineStarts.isEmpty();
    if (!incremental) {
        // After a change of look every row is rendered again.
        const bool lookChanged = m_lookDirty;
        m_lookDirty = false;
        m_lines = m_text.split(QLatin1Char('\n'));
        m_lineStarts.clear();
        m_lineStarts.reserve(m_lines.size());
        qsizetype at = 0;
        for (const QString &line : std::as_const(m_lines)) {
            m_lineStarts.append(at);
            at += line.size() + 1;
        }
        if (!m_live) {
            if (const auto hit = MarkdownRenderCache::instance().find(MarkdownRenderCache::keyFor(m_look, m_text))) {
                // Draft markers are not among the rows, so the next growth parses all.
                m_lineStarts.clear();
                m_blocks.clear();
                for (const MarkdownRow &row : *hit)
                    m_blocks.append(row.block);
                apply(0, *hit);
                return;
            }
        }
        m_blocks = AgentMarkdown::parseBlocks(m_text);
        QList<MarkdownRow> rows;
        appendRows(rows, 0, 0, !lookChanged);
        apply(0, std::move(rows));
        remember();
        return;
    }

    // The text grew at its end, so only its last line can have changed. Every block
    // whose extent that line decided (it reaches the line, or ended because of what
    // the line held) is parsed again; the blocks before it stay as they are.
    const int lastLine = int(m_lines.size()) - 1;
    qsizetype redo = m_blocks.size();
    while (redo > 0 && m_blocks.at(redo - 1).endLine >= lastLine)
        --redo;
    const int from = redo < m_blocks.size() ? m_blocks.at(redo).startLine : m_blocks.last().endLine;
    // The blocks before redo stay where they are; parsing goes on after them.
    m_blocks.resize(redo);
    m_lines.resize(from);
    m_lineStarts.resize(from);
    qsizetype at = 0;
    if (from > 0)
        at = m_lineStarts.last() + m_lines.last().size() + 1;
    const QStringList tail = m_text.mid(at).split(QLatin1Char('\n'));
    for (const QString &line : tail) {
        m_lineStarts.append(at);
        m_lines.append(line);
        at += line.size() + 1;
    }
    const qsizetype keptCount = redo;
    m_blocks = AgentMarkdown::parseLines(m_lines, from, std::move(m_blocks));

    // The last kept block may have taken in a new list item or quote line, so it is
    // compared again with the rest.
    const qsizetype settled = std::max<qsizetype>(0, keptCount - 1);
    qsizetype keptRows = 0;
    for (qsizetype b = 0; b < settled; ++b) {
        if (!m_blocks.at(b).draftMarker)
            ++keptRows;
    }
    QList<MarkdownRow> rows;
    appendRows(rows, keptRows, settled, true);
    apply(keptRows, std::move(rows));
}

void AgentMarkdownModel::appendRows(QList<MarkdownRow> &rows, qsizetype firstRow, qsizetype firstBlock, bool reuse) {
    for (qsizetype b = firstBlock; b < m_blocks.size(); ++b) {
        const MdBlock &block = m_blocks.at(b);
        if (block.draftMarker)
            continue;
        // A block drawn the same as before keeps its row as it is.
        const qsizetype at = firstRow + rows.size();
        if (reuse && at < m_rows.size() && m_rows.at(at).block.sameContent(block)) {
            MarkdownRow same = m_rows.at(at);
            same.block = block;
            rows.append(same);
        } else {
            rows.append(render(block, m_look));
            ++m_renderedRows;
        }
    }
}

void AgentMarkdownModel::apply(qsizetype first, QList<MarkdownRow> rows) {
    // The rows before first stay as they are; the others are updated in place, and
    // only those that read differently are announced.
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = first + rows.size();
    const qsizetype common = std::min(oldCount, newCount);
    QList<qsizetype> changed;
    for (qsizetype i = first; i < common; ++i) {
        MarkdownRow &fresh = rows[i - first];
        const MarkdownRow &old = m_rows.at(i);
        if (!old.block.sameContent(fresh.block) || old.html != fresh.html || old.itemHtml != fresh.itemHtml ||
            old.tableRows != fresh.tableRows)
            changed.append(i);
        m_rows[i] = std::move(fresh);
    }
    if (newCount < oldCount) {
        beginRemoveRows({}, int(newCount), int(oldCount - 1));
        m_rows.resize(newCount);
        endRemoveRows();
    } else if (newCount > oldCount) {
        // Rows already shown take their new values before the new rows come in.
        beginInsertRows({}, int(oldCount), int(newCount - 1));
        for (qsizetype i = common; i < newCount; ++i)
            m_rows.append(std::move(rows[i - first]));
        endInsertRows();
    }
    for (const qsizetype i : changed)
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    Q_EMIT rowsRendered();
}

int AgentMarkdownModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant AgentMarkdownModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const MarkdownRow &row = m_rows.at(index.row());
    switch (role) {
    case TypeRole:
        return AgentMarkdown::typeName(row.block.type);
    case HtmlRole:
        return row.html;
    case ItemsRole:
        return row.itemHtml;
    case LevelRole:
        return row.block.level;
    case MetaRole:
        return row.block.meta.value_or(QString());
    case CodeRole:
        return row.block.content;
    case IsDiffRole:
        return row.isDiff;
    case TableRowsRole:
        return row.tableRows;
    case ColumnsRole:
        return row.tableRows.isEmpty() ? 0 : int(row.tableRows.first().toStringList().size());
    case DepthsRole:
        return QVariant::fromValue(row.block.depths);
    case NumbersRole:
        return QVariant::fromValue(row.block.numbers);
    default:
        return {};
    }
}

QHash<int, QByteArray> AgentMarkdownModel::roleNames() const {
    return {{TypeRole, "blockType"},  {HtmlRole, "html"},     {ItemsRole, "items"},    {LevelRole, "level"},
            {MetaRole, "meta"},       {CodeRole, "code"},     {IsDiffRole, "isDiff"},  {TableRowsRole, "tableRows"},
            {ColumnsRole, "columns"}, {DepthsRole, "depths"}, {NumbersRole, "numbers"}};
}

} // namespace qm
