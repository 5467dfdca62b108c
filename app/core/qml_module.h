#pragma once
// The application's QML module "Quillmere": where it lives inside the library, and
// how the program's entry and the tests make it importable.

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace qm {

// Where the application's QML module lives inside the library.
inline constexpr const char *kQmlImportPath = "qrc:/qt/qml";

// A file of the "Quillmere" QML module, by its path under app/ ("shell/AppRoot.qml").
QUrl qmlFileUrl(const QString &pathUnderApp);

// Makes the "Quillmere" module importable in engine, gives the engine's web pictures
// their disk cache (QmlPictureCache) and installs the sized pictures' image provider
// (sized_pictures.h).
void prepareQmlEngine(QQmlEngine *engine);

} // namespace qm
