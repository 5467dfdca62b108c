#include "features/approvals/sheets/kit/sheet_line_spacing.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace qm {

namespace {

bool spaced(const QTextBlock &block, qreal height) {
    const QTextBlockFormat format = block.blockFormat();
    return format.lineHeightType() == QTextBlockFormat::FixedHeight && std::abs(format.lineHeight() - height) < 0.01;
}

} // namespace

void SheetLineSpacing::setDocument(QQuickTextDocument *document) {
    if (document == m_document)
        return;
    if (m_text)
        disconnect(m_text, nullptr, this, nullptr);
    m_document = document;
    m_text = document ? document->textDocument() : nullptr;
    if (m_text) {
        // A new paragraph or a replaced text may come without the spacing; the formats
        // are set from the event loop, never inside the document's own change report.
        connect(m_text, &QTextDocument::contentsChanged, this, &SheetLineSpacing::schedule);
        apply(m_text, m_height);
    }
    Q_EMIT changed();
    Q_EMIT applied();
}

void SheetLineSpacing::setLineHeight(qreal height) {
    if (qFuzzyCompare(height, m_height))
        return;
    m_height = height;
    if (m_text)
        apply(m_text, m_height);
    Q_EMIT changed();
    Q_EMIT applied();
}

int SheetLineSpacing::unspaced() const {
    if (!m_text)
        return 0;
    int count = 0;
    for (QTextBlock block = m_text->begin(); block.isValid(); block = block.next())
        count += spaced(block, m_height) ? 0 : 1;
    return count;
}

void SheetLineSpacing::apply(QTextDocument *document, qreal height) {
    if (!document)
        return;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (spaced(block, height))
            continue;
        QTextCursor cursor(block);
        QTextBlockFormat format;
        format.setLineHeight(height, QTextBlockFormat::FixedHeight);
        cursor.mergeBlockFormat(format);
    }
}

void SheetLineSpacing::schedule() {
    if (m_queued || !m_text || unspaced() == 0)
        return;
    m_queued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_queued = false;
            apply(m_text, m_height);
            Q_EMIT applied();
        },
        Qt::QueuedConnection);
}

} // namespace qm
