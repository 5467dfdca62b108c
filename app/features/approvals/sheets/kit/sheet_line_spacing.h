#pragma once
// Draws the lines of a text field's document at a fixed height in pixels (a block
// format on every paragraph, kept as the text changes). Set from QML:
//   SheetLineSpacing { document: input.textDocument; lineHeight: font.pixelSize * 1.5 }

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
    // How many paragraphs do not carry the spacing yet (0 once applied; for the tests).
    Q_PROPERTY(int unspaced READ unspaced NOTIFY applied)

public:
    explicit SheetLineSpacing(QObject *parent = nullptr) : QObject(parent) {}

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    qreal lineHeight() const { return m_height; }
    void setLineHeight(qreal height);
    int unspaced() const;

    // Gives every paragraph of the document lines `height` pixels high.
    static void apply(QTextDocument *document, qreal height);

Q_SIGNALS:
    void changed();
    void applied();

private:
    void schedule();

    QPointer<QQuickTextDocument> m_document;
    QPointer<QTextDocument> m_text;
    qreal m_height = 21;
    bool m_queued = false;
};

} // namespace qm
