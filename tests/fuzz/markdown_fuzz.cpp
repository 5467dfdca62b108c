// Fuzz target: the chat's markdown as the model (or anyone it quotes) writes it: the
// block parser of the agent's answers, the inline renderer of every block's text, and
// the one-line preview of conversation lists (each a CommonMark parse): the preview
// must be one line, its white space single spaces.

#include "common/text/markdown_preview.h"
#include "features/main/view/search_agent/text/agent_chat_inline.h"
#include "features/main/view/search_agent/text/agent_markdown.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QList<qm::MdBlock> blocks = qm::AgentMarkdown::parseBlocks(text);
    for (const qm::MdBlock &block : blocks) {
        qm::AgentMarkdown::isDraftMarkerBlock(block);
        qm::AgentMarkdown::cellsOf(block.content);
        // Each block's inline text through the inline renderer, as the views draw it.
        if (block.type == qm::MdType::paragraph || block.type == qm::MdType::heading)
            qm::AgentChatUIElements::buildHtmlText(block.content);
        for (const QString &item : block.items)
            qm::AgentChatUIElements::buildHtmlText(item);
    }
    // Parsing resumed part way gives blocks too.
    const QStringList lines = text.split(QLatin1Char('\n'));
    qm::AgentMarkdown::parseLines(lines, int(lines.size() / 2), {});

    const QString preview = qm::markdownToPreview(text);
    static const QRegularExpression notOneLine(QStringLiteral("[\\n\\r\\t]|  |^ | $"));
    if (notOneLine.match(preview).hasMatch()) {
        std::fprintf(stderr, "preview is not one line: \"%s\"\n", qPrintable(preview));
        std::abort();
    }
    return 0;
}
