#include "features/main/view/search_agent/text/answer_block_text.h"

#include "features/main/view/search_agent/text/agent_markdown.h"

#include <QVariantList>

#include <cmath>

namespace qm {

namespace {

// The rich text of a paragraph or a heading inside its line height, as the markdown
// column's text item (AgentInlineText) writes it.
QString withLineHeight(const QString &html, qreal factor) {
    return QStringLiteral("<div style=\"line-height:") + QString::number(std::lround(factor * 100)) +
           QStringLiteral("%\">") + html + QStringLiteral("</div>");
}

QVariantList numbersOf(const QList<int> &values) {
    QVariantList out;
    out.reserve(values.size());
    for (const int v : values)
        out.append(v);
    return out;
}

} // namespace

QVariantMap AnswerBlockText::drawn(const QString &text, const QColor &accent, const QString &glyphFamily) {
    const QList<MdBlock> blocks = AgentMarkdown::parseBlocks(text);
    if (blocks.size() != 1 || blocks.first().draftMarker)
        return {{QStringLiteral("shape"), QString()}};
    const MdBlock &block = blocks.first();
    // The look as the markdown column's model has it (AgentMarkdown.qml).
    MarkdownLook look;
    look.accent = accent;
    look.monospaceFamily = QStringLiteral("monospace");
    look.glyphFamily = glyphFamily;
    switch (block.type) {
    case MdType::paragraph:
    case MdType::heading: {
        const MarkdownRow row = AgentMarkdownModel::render(block, look);
        const bool heading = block.type == MdType::heading;
        return {
            {QStringLiteral("shape"), QStringLiteral("line")},
            {QStringLiteral("type"), AgentMarkdown::typeName(block.type)},
            {QStringLiteral("level"), block.level},
            {QStringLiteral("html"), withLineHeight(row.html, heading ? kHeadingLineHeight : kParagraphLineHeight)}};
    }
    case MdType::unorderedList:
    case MdType::orderedList: {
        const MarkdownRow row = AgentMarkdownModel::render(block, look);
        return {{QStringLiteral("shape"), QStringLiteral("list")},
                {QStringLiteral("type"), AgentMarkdown::typeName(block.type)},
                {QStringLiteral("items"), row.itemHtml},
                {QStringLiteral("depths"), numbersOf(block.depths)},
                {QStringLiteral("numbers"), numbersOf(block.numbers)}};
    }
    case MdType::codeBlock: {
        const MarkdownRow row = AgentMarkdownModel::render(block, look);
        return {{QStringLiteral("shape"), QStringLiteral("code")},
                {QStringLiteral("code"), block.content},
                {QStringLiteral("meta"), block.meta.value_or(QString())},
                {QStringLiteral("isDiff"), row.isDiff}};
    }
    case MdType::table: {
        const MarkdownRow row = AgentMarkdownModel::render(block, look);
        const int columns = row.tableRows.isEmpty() ? 0 : int(row.tableRows.first().toStringList().size());
        return {{QStringLiteral("shape"), QStringLiteral("table")},
                {QStringLiteral("tableRows"), row.tableRows},
                {QStringLiteral("columns"), columns}};
    }
    case MdType::horizontalRule:
    case MdType::blockquote:
        break;
    }
    return {{QStringLiteral("shape"), QString()}};
}

void AnswerBlockText::showLinkPointer(QQuickItem *text, bool overLink) {
    AgentMarkdownModel::showLinkPointer(text, overLink);
}

} // namespace qm
