#pragma once
// Pictures decoded at the size they are drawn at, for the canvases that cut them round
// (QML SizedPictures, used by QmRoundImage). A canvas loads its copy of a picture by
// address alone and whole (Qt 6.4's Canvas.loadImage takes no size): a photo of
// 4000 x 3000 held 48 MB while a face of 60 pixels showed it. The address
// `sized(url, width, height)` gives names the "qmsized" image provider, which reads a
// file of this computer or of the program's resources and decodes it just large enough
// to cover width x height (never beyond its own size), keeping its proportions. A web
// address is given back as it is (the canvas loads it whole, as before).

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace qm {

class SizedPictures : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SizedPictures)
    QML_SINGLETON

public:
    // The image provider's name on the engine.
    static constexpr const char *kProvider = "qmsized";

    // One for each engine, which gets the image provider with it.
    static SizedPictures *create(QQmlEngine *engine, QJSEngine *);

    // The address that decodes url to cover width x height pixels; url itself when it
    // is not a file or a resource, or when a side is not above 0.
    Q_INVOKABLE QString sized(const QUrl &url, int width, int height) const { return addressFor(url, width, height); }
    static QString addressFor(const QUrl &url, int width, int height);

    // The picture at the file path (":/..." for a resource) decoded to cover box, its
    // own size in *original; a null image when it is not a picture.
    static QImage decodeCovering(const QString &path, QSize box, QSize *original);
    // The size a picture of size own is decoded at to cover box: scaled by the larger of
    // the two sides' ratios, never above 1.
    static QSize coveringSize(QSize own, QSize box);

private:
    explicit SizedPictures(QObject *parent = nullptr) : QObject(parent) {}
};

} // namespace qm
