#pragma once
// The application's side of the program: the entry the desktop program calls, and
// what tests use to build the same views.

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace qm {

// Where the application's QML module lives inside the library.
inline constexpr const char *kQmlImportPath = "qrc:/qt/qml";

// A file of the "Quillmere" QML module, by its path under app/ ("shell/AppRoot.qml").
QUrl qmlFileUrl(const QString &pathUnderApp);

// Makes the "Quillmere" module importable in engine.
void prepareQmlEngine(QQmlEngine *engine);

} // namespace qm
