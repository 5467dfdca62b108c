#include "features/main/view/search_agent/text/agent_markdown.h"

#include "features/main/view/search_agent/text/agent_diff.h"

#include <QCursor>
#include <QRegularExpression>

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

// The patterns' pieces: white space as above, and "." as ECMAScript reads it (any
// character but a line terminator), with the end of the line as the end of the text.
#define QM_WS                                                                                                          \
    "[\\x{09}-\\x{0D} "                                                                                                \
    "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"
#define QM_DOT "[^\\n\\r\\x{2028}\\x{2029}]"

const QString kFence = QStringLiteral("```");

bool isTableLine(const QString &trimmed) {
    return trimmed.size() >= 3 && trimmed.startsWith(QLatin1Char('|')) && trimmed.endsWith(QLatin1Char('|'));
}

bool isSeparatorLine(const QString &trimmed) {
    static const QRegularExpression re(QStringLiteral("^\\|(?:" QM_WS "|[:\\-|])+\\|\\z"));
    return isTableLine(trimmed) && re.match(trimmed).hasMatch() && trimmed.contains(QLatin1Char('-'));
}

} // namespace

QStringList AgentMarkdown::cellsOf(const QString &row) {
    const QString inner = row.mid(1, row.size() - 2);
    QStringList cells;
    for (const QString &cell : inner.split(QLatin1Char('|')))
        cells.append(trim(cell));
    return cells;
}

QList<MdBlock> AgentMarkdown::parseBlocks(const QString &text) {
    return parseLines(text.split(QLatin1Char('\n')), 0, {});
}

QList<MdBlock> AgentMarkdown::parseLines(const QStringList &lines, int from, QList<MdBlock> blocks) {
    static const QRegularExpression rule(QStringLiteral("^" QM_WS "*[-*_]{3,}" QM_WS "*\\z"));
    static const QRegularExpression heading(QStringLiteral("^(#{1,6})" QM_WS "+(" QM_DOT "+)\\z"));
    static const QRegularExpression bullet(QStringLiteral("^" QM_WS "*[-*]" QM_WS "+(" QM_DOT "+)\\z"));
    static const QRegularExpression numbered(QStringLiteral("^" QM_WS "*(\\d+)\\." QM_WS "+(" QM_DOT "+)\\z"));

    QStringList pending;
    int pendingStart = 0;
    int pendingEnd = 0;
    bool fenceOpen = false;
    QString info;
    QStringList fenceLines;
    int fenceStart = 0;

    auto closeParagraph = [&]() {
        if (pending.isEmpty())
            return;
        const QString content = trim(pending.join(QLatin1Char('\n')));
        if (!content.isEmpty()) {
            MdBlock b;
            b.type = MdType::paragraph;
            b.content = content;
            b.startLine = pendingStart;
            b.endLine = pendingEnd;
            b.draftMarker = isDraftMarkerBlock(b);
            blocks.append(b);
        }
        pending.clear();
    };
    auto joinOrAdd = [&](MdType type, const QString &item, int line) {
        if (!blocks.isEmpty() && blocks.last().type == type && pending.isEmpty()) {
            blocks.last().items.append(item);
            blocks.last().endLine = line + 1;
            return;
        }
        closeParagraph();
        MdBlock b;
        b.type = type;
        b.items = {item};
        b.startLine = line;
        b.endLine = line + 1;
        blocks.append(b);
    };

    const int count = int(lines.size());
    int i = from;
    while (i < count) {
        const QString &line = lines.at(i);
        if (!fenceOpen) {
            const QString t = trim(line);
            if (isTableLine(t) && i + 1 < count && isSeparatorLine(trim(lines.at(i + 1)))) {
                closeParagraph();
                MdBlock b;
                b.type = MdType::table;
                b.startLine = i;
                b.items.append(cellsOf(t).join(QChar(0x1F)));
                int j = i + 2;
                while (j < count) {
                    const QString row = trim(lines.at(j));
                    if (!isTableLine(row) || isSeparatorLine(row))
                        break;
                    b.items.append(cellsOf(row).join(QChar(0x1F)));
                    ++j;
                }
                b.endLine = j;
                blocks.append(b);
                i = j;
                continue;
            }
        }
        if (fenceOpen) {
            if (trimRight(line).startsWith(kFence)) {
                MdBlock b;
                b.type = MdType::codeBlock;
                b.content = fenceLines.join(QLatin1Char('\n'));
                b.meta = info;
                b.startLine = fenceStart;
                b.endLine = i + 1;
                blocks.append(b);
                fenceLines.clear();
                info.clear();
                fenceOpen = false;
            } else {
                fenceLines.append(line);
            }
            ++i;
            continue;
        }
        const QString left = trimLeft(line);
        if (left.startsWith(kFence)) {
            closeParagraph();
            info = trim(left.mid(kFence.size()));
            fenceOpen = true;
            fenceStart = i;
            ++i;
            continue;
        }
        if (rule.match(line).hasMatch()) {
            closeParagraph();
            MdBlock b;
            b.type = MdType::horizontalRule;
            b.startLine = i;
            b.endLine = i + 1;
            blocks.append(b);
            ++i;
            continue;
        }
        if (const auto m = heading.match(line); m.hasMatch()) {
            closeParagraph();
            MdBlock b;
            b.type = MdType::heading;
            b.level = int(m.capturedLength(1));
            b.content = trim(m.captured(2));
            b.startLine = i;
            b.endLine = i + 1;
            b.draftMarker = isDraftMarkerBlock(b);
            blocks.append(b);
            ++i;
            continue;
        }
        if (left.startsWith(QLatin1String("> ")) || left == QLatin1String(">")) {
            joinOrAdd(MdType::blockquote, left.size() > 1 ? left.mid(2) : QString(), i);
            ++i;
            continue;
        }
        if (const auto m = bullet.match(line); m.hasMatch()) {
            joinOrAdd(MdType::unorderedList, trim(m.captured(1)), i);
            ++i;
            continue;
        }
        if (const auto m = numbered.match(line); m.hasMatch()) {
            joinOrAdd(MdType::orderedList, trim(m.captured(2)), i);
            ++i;
            continue;
        }
        if (!trim(line).isEmpty()) {
            if (pending.isEmpty())
                pendingStart = i;
            pending.append(line);
            pendingEnd = i + 1;
        } else {
            closeParagraph();
        }
        ++i;
    }
    if (fenceOpen && !fenceLines.isEmpty()) {
        MdBlock b;
        b.type = MdType::codeBlock;
        b.content = fenceLines.join(QLatin1Char('\n'));
        b.meta = info;
        b.startLine = fenceStart;
        b.endLine = count;
        blocks.append(b);
    }
    closeParagraph();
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
    default:
        return {};
    }
}

QHash<int, QByteArray> AgentMarkdownModel::roleNames() const {
    return {{TypeRole, "blockType"}, {HtmlRole, "html"},           {ItemsRole, "items"},
            {LevelRole, "level"},    {MetaRole, "meta"},           {CodeRole, "code"},
            {IsDiffRole, "isDiff"},  {TableRowsRole, "tableRows"}, {ColumnsRole, "columns"}};
}

} // namespace qm
