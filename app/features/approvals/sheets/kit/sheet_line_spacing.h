#pragma once
// Draws the lines of a text field's document at a fixed height in pixels (a block
// format on every paragraph, kept as the text changes). Set from QML:
//   SheetLineSpacing { document: input.textDocument; lineHeight: font.pixelSize * 1.5 }
// Such lines carry their baseline four fifths down. The other modes draw each line's
// glyphs at its top, as a Text does: `Proportional` takes lineHeight as a multiple of
// the font's own line, `FixedAtTop` as pixels.
//   SheetLineSpacing { document: label.textDocument; mode: SheetLineSpacing.Proportional; lineHeight: 1.34 }

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

namespace qm {

class SheetLineSpacing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight NOTIFY changed)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY changed)
    // How many paragraphs do not carry the spacing yet (0 once applied; for the tests).
    Q_PROPERTY(int unspaced READ unspaced NOTIFY applied)

public:
    enum Mode { Fixed, Proportional, FixedAtTop };
    Q_ENUM(Mode)

    explicit SheetLineSpacing(QObject *parent = nullptr) : QObject(parent) {}

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    qreal lineHeight() const { return m_height; }
    void setLineHeight(qreal height);
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    int unspaced() const;

    // Gives every paragraph of the document lines `height` pixels high (or, in the
    // proportional mode, `height` times the font's line).
    static void apply(QTextDocument *document, qreal height, Mode mode = Fixed);

Q_SIGNALS:
    void changed();
    void applied();

private:
    void schedule();

    QPointer<QQuickTextDocument> m_document;
    QPointer<QTextDocument> m_text;
    qreal m_height = 21;
    Mode m_mode = Fixed;
    bool m_queued = false;
};

} // namespace qm
