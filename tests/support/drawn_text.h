#pragma once
// How a text is drawn in a font once Qt has chosen its faces: the face of each run and
// how many of its letters are the missing-letter box (glyph 0).

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <QTextLayout>

namespace qm::test {

struct DrawnText {
    QStringList faces;
    int boxes = 0;
};

inline DrawnText drawnAs(const QFont &font, const QString &text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    DrawnText drawn;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        drawn.faces << run.rawFont().familyName();
        for (const quint32 glyph : run.glyphIndexes())
            drawn.boxes += glyph == 0 ? 1 : 0;
    }
    return drawn;
}

} // namespace qm::test
