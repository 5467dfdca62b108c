#pragma once
// The rules behind the desktop's media controls: the time format beside seek bars
// (qmFormatDuration) and the media grid's layout (qmMediaGridLayout: as many columns
// as fit, tiles grown to fill the row exactly). QmMedia offers both to QML.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm {

// Whole seconds: "m:ss" under an hour, else "h:mm:ss" (0 s "0:00", 3725 s "1:02:05").
// A negative duration reads as 0:00.
QString qmFormatDuration(qint64 ms);

struct QmMediaGridLayout {
    int columns = 1;
    double tileWidth = 0;
    double tileHeight = 0;
};

// The grid over the available width (after the grid's own padding): columns =
// width / (maxTileWidth + crossSpacing) rounded up, at least 1; tiles share the width
// less the spacing between them; height = width / aspectRatio.
QmMediaGridLayout qmMediaGridLayout(double width, double maxTileWidth, double crossSpacing, double aspectRatio);

class QmMedia : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static QString formatDuration(double ms) { return qmFormatDuration(qint64(ms)); }
    // {"columns", "tileWidth", "tileHeight"}
    Q_INVOKABLE static QVariantMap gridLayout(double width, double maxTileWidth, double crossSpacing,
                                              double aspectRatio);
};

} // namespace qm
