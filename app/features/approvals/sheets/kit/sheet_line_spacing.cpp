#include "features/approvals/sheets/kit/sheet_line_spacing.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace qm {

namespace {

struct Spacing {
    int type;
    qreal value;
};

// A proportional height is kept in percent of the line the document lays out: the
// font's height rounded up. Fixed pixels at the top are that percentage of it.
Spacing spacingOf(const QTextDocument *document, qreal height, SheetLineSpacing::Mode mode) {
    switch (mode) {
    case SheetLineSpacing::Proportional:
        return {QTextBlockFormat::ProportionalHeight, height * 100};
    case SheetLineSpacing::FixedAtTop: {
        const QFontMetricsF metrics(document->defaultFont());
        const qreal line = std::ceil(metrics.ascent() + metrics.descent() + std::max<qreal>(0, metrics.leading()));
        return {QTextBlockFormat::ProportionalHeight, line > 0 ? height * 100 / line : 100};
    }
    case SheetLineSpacing::Fixed:
        break;
    }
    return {QTextBlockFormat::FixedHeight, height};
}

bool spaced(const QTextBlock &block, const Spacing &spacing) {
    const QTextBlockFormat format = block.blockFormat();
    return format.lineHeightType() == spacing.type && std::abs(format.lineHeight() - spacing.value) < 0.01;
}

} // namespace

void SheetLineSpacing::setDocument(QQuickTextDocument *document) {
    if (document == m_document)
        return;
    if (m_text) {
        disconnect(m_text, nullptr, this, nullptr);
        disconnect(m_text->documentLayout(), nullptr, this, nullptr);
    }
    m_document = document;
    m_text = document ? document->textDocument() : nullptr;
    if (m_text) {
        // A new paragraph or a replaced text may come without the spacing; the formats
        // are set from the event loop, never inside the document's own change report.
        connect(m_text, &QTextDocument::contentsChanged, this, &SheetLineSpacing::schedule);
        // A new font changes the line that fixed pixels at the top are reckoned from.
        connect(m_text->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &SheetLineSpacing::schedule);
        apply(m_text, m_height, m_mode);
    }
    Q_EMIT changed();
    Q_EMIT applied();
}

void SheetLineSpacing::setLineHeight(qreal height) {
    if (qFuzzyCompare(height, m_height))
        return;
    m_height = height;
    if (m_text)
        apply(m_text, m_height, m_mode);
    Q_EMIT changed();
    Q_EMIT applied();
}

void SheetLineSpacing::setMode(Mode mode) {
    if (mode == m_mode)
        return;
    m_mode = mode;
    if (m_text)
        apply(m_text, m_height, m_mode);
    Q_EMIT changed();
    Q_EMIT applied();
}

int SheetLineSpacing::unspaced() const {
    if (!m_text)
        return 0;
    const Spacing spacing = spacingOf(m_text, m_height, m_mode);
    int count = 0;
    for (QTextBlock block = m_text->begin(); block.isValid(); block = block.next())
        count += spaced(block, spacing) ? 0 : 1;
    return count;
}

void SheetLineSpacing::apply(QTextDocument *document, qreal height, Mode mode) {
    if (!document)
        return;
    const Spacing spacing = spacingOf(document, height, mode);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (spaced(block, spacing))
            continue;
        QTextCursor cursor(block);
        QTextBlockFormat format;
        format.setLineHeight(spacing.value, spacing.type);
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
            apply(m_text, m_height, m_mode);
            Q_EMIT applied();
        },
        Qt::QueuedConnection);
}

} // namespace qm
