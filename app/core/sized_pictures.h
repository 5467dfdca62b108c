#pragma once
// Pictures decoded at the size they are drawn at, for the canvases that cut them round
// (QmRoundImage). A canvas loads its copy of a picture by address alone and whole (Qt
// 6.4's Canvas.loadImage takes no size): a photo of 3000 x 2000 held 24 MB while a face
// of 60 pixels showed it. installSizedPictures puts the "qmsized" image provider on an
// engine; an address "image://qmsized/<width>x<height>/<the picture's address,
// percent-encoded>" reads a file of this computer or of the program's resources on the
// picture loader's thread and decodes it just large enough to cover width x height
// (never beyond its own size), keeping its proportions.
//
// The round picture's QML builds that address itself (the same form as addressFor), so
// that it needs no import of the program's module; it does so only where the engine's
// root context names the provider (kContextName), so an engine without it loads the
// picture whole, as before.

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

class QQmlEngine;

namespace qm {

namespace sized_pictures {

// The image provider's name on the engine.
inline constexpr const char *kProvider = "qmsized";
// The root context's property that holds kProvider once the provider is installed.
inline constexpr const char *kContextName = "qmSizedPictures";

// Installs the provider on engine (once) and names it in the engine's root context.
void install(QQmlEngine *engine);

// The address that decodes url to cover width x height pixels; url itself when it is not
// a file or a resource, or when a side is not above 0.
QString addressFor(const QUrl &url, int width, int height);

// The picture at the file path (":/..." for a resource) decoded to cover box, its own size
// in *original; a null image when it is not a picture.
QImage decodeCovering(const QString &path, QSize box, QSize *original);

// The size a picture of size own is decoded at to cover box: scaled by the larger of the
// two sides' ratios, never above 1.
QSize coveringSize(QSize own, QSize box);

} // namespace sized_pictures

} // namespace qm
