#include "features/main/view/search_agent/text/answer_block_text.h"

#include "features/main/view/search_agent/text/agent_markdown.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVariantList>

#include <algorithm>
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

QVariantList AnswerBlockText::links(QQuickTextDocument *document) {
    QTextDocument *doc = document ? document->textDocument() : nullptr;
    if (!doc)
        return {};
    struct Found {
        QString href;
        QString words;
        QTextBlock block;
        int start = 0;
        int end = 0;
    };
    QList<Found> found;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QString href = fragment.charFormat().anchorHref();
            if (href.isEmpty())
                continue;
            // The pieces of one link follow each other without a gap.
            if (!found.isEmpty() && found.last().block == block && found.last().href == href &&
                found.last().end == fragment.position()) {
                found.last().words += fragment.text();
                found.last().end = fragment.position() + fragment.length();
                continue;
            }
            found.append({href, fragment.text(), block, fragment.position(), fragment.position() + fragment.length()});
        }
    }
    QVariantList out;
    out.reserve(found.size());
    QAbstractTextDocumentLayout *documentLayout = doc->documentLayout();
    for (const Found &link : std::as_const(found)) {
        // Asking for the block's place lays the document out up to it.
        documentLayout->blockBoundingRect(link.block);
        const QTextLayout *layout = link.block.layout();
        // The link's words on each line they are drawn on.
        QList<QRectF> boxes;
        if (layout) {
            const int from = link.start - link.block.position();
            const int until = link.end - link.block.position();
            const QPointF origin = layout->position();
            const QString text = link.block.text();
            for (int i = layout->lineForTextPosition(from).lineNumber(); i >= 0 && i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                if (line.textStart() >= until)
                    break;
                // A line broken inside the link ends with the space it broke at: that
                // space is drawn as nothing, so the box ends at the last word.
                const int start = std::max(from, line.textStart());
                int end = std::min(until, line.textStart() + line.textLength());
                while (end > start && text.at(end - 1).isSpace())
                    --end;
                if (end <= start)
                    continue;
                const qreal left = line.cursorToX(start);
                const qreal right = line.cursorToX(end);
                boxes.append(QRectF(origin.x() + std::min(left, right), origin.y() + line.y(), std::abs(right - left),
                                    line.height()));
            }
        }
        const QRectF box = boxes.value(0);
        QVariantList more;
        for (qsizetype i = 1; i < boxes.size(); ++i)
            more.append(boxes.at(i));
        out.append(QVariantMap{{QStringLiteral("href"), link.href},
                               {QStringLiteral("words"), link.words.trimmed()},
                               {QStringLiteral("x"), box.x()},
                               {QStringLiteral("y"), box.y()},
                               {QStringLiteral("width"), box.width()},
                               {QStringLiteral("height"), box.height()},
                               {QStringLiteral("more"), more}});
    }
    return out;
}

} // namespace qm
