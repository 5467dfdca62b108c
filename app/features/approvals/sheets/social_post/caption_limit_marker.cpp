#include "features/approvals/sheets/social_post/caption_limit_marker.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>

namespace qm {

void CaptionLimitHighlighter::highlightBlock(const QString &text) {
    if (m_from < 0)
        return;
    const int start = currentBlock().position();
    const int begin = std::max(0, m_from - start);
    if (begin >= text.size())
        return;
    QTextCharFormat format;
    format.setForeground(m_color);
    QColor wash = m_color;
    wash.setAlphaF(0.13f);
    format.setBackground(wash);
    QColor line = m_color;
    line.setAlphaF(0.6f);
    format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    format.setUnderlineColor(line);
    setFormat(begin, int(text.size()) - begin, format);
}

void CaptionLimitMarker::setDocument(QQuickTextDocument *document) {
    if (document == m_document)
        return;
    if (m_text)
        disconnect(m_text, nullptr, this, nullptr);
    delete m_highlighter;
    m_highlighter = nullptr;
    m_document = document;
    m_text = document ? document->textDocument() : nullptr;
    if (m_text) {
        m_highlighter = new CaptionLimitHighlighter(m_text);
        // The marked count follows the text; a change of formats alone says nothing.
        m_lastCount = m_text->characterCount();
        connect(m_text, &QTextDocument::contentsChanged, this, [this] {
            if (!m_text || m_text->characterCount() == m_lastCount)
                return;
            m_lastCount = m_text->characterCount();
            Q_EMIT changed();
        });
    }
    scheduleApply();
    Q_EMIT changed();
}

void CaptionLimitMarker::setFrom(int from) {
    if (from == m_from)
        return;
    m_from = from;
    scheduleApply();
    Q_EMIT changed();
}

void CaptionLimitMarker::setColor(const QColor &color) {
    if (color == m_color)
        return;
    m_color = color;
    scheduleApply();
    Q_EMIT changed();
}

int CaptionLimitMarker::marked() const {
    if (!m_text || m_from < 0)
        return 0;
    const int length = m_text->characterCount() - 1; // the document's closing paragraph mark
    return std::max(0, length - m_from);
}

// Re-marking changes the document's formats, which the caption field reports as a
// change of its contents; done from the event loop, never inside the binding that set
// the offset.
void CaptionLimitMarker::scheduleApply() {
    if (m_applyQueued)
        return;
    m_applyQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_applyQueued = false;
            apply();
        },
        Qt::QueuedConnection);
}

void CaptionLimitMarker::apply() {
    if (!m_highlighter)
        return;
    m_highlighter->setFrom(m_from);
    m_highlighter->setColor(m_color);
    m_highlighter->rehighlight();
}

} // namespace qm
