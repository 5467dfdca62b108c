#pragma once
// Marks the characters of a caption beyond its platform's limit: from a given offset
// on, the text is drawn in the error colour, on that colour at 13 % and underlined in
// it at 60 %. Set on the caption field's text document from QML:
//   CaptionLimitMarker { document: caption.textDocument; from: model.meter.overflowAt }

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QSyntaxHighlighter>
#include <QtQml/qqmlregistration.h>

namespace qm {

class CaptionLimitHighlighter : public QSyntaxHighlighter {
public:
    explicit CaptionLimitHighlighter(QTextDocument *document) : QSyntaxHighlighter(document) {}
    void setFrom(int from) { m_from = from; }
    void setColor(const QColor &color) { m_color = color; }

protected:
    void highlightBlock(const QString &text) override;

private:
    int m_from = -1;
    QColor m_color;
};

class CaptionLimitMarker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY changed)
    // The UTF-16 offset of the first character beyond the limit; -1 marks nothing.
    Q_PROPERTY(int from READ from WRITE setFrom NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    // How many characters are marked now (for the tests and the meter).
    Q_PROPERTY(int marked READ marked NOTIFY changed)

public:
    explicit CaptionLimitMarker(QObject *parent = nullptr) : QObject(parent) {}

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    int from() const { return m_from; }
    void setFrom(int from);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    int marked() const;

Q_SIGNALS:
    void changed();

private:
    void scheduleApply();
    void apply();

    QPointer<QQuickTextDocument> m_document;
    QPointer<QTextDocument> m_text;
    CaptionLimitHighlighter *m_highlighter = nullptr;
    int m_from = -1;
    bool m_applyQueued = false;
    int m_lastCount = 0;
    QColor m_color = QColor(0xE5, 0x48, 0x4D);
};

} // namespace qm
