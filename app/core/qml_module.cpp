#include "core/qml_module.h"

#include "core/qml_picture_cache.h"
#include "core/sized_pictures.h"

#include <QQmlEngine>

namespace qm {

QUrl qmlFileUrl(const QString &pathUnderApp) { return QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/") + pathUnderApp); }

void prepareQmlEngine(QQmlEngine *engine) {
    engine->addImportPath(QString::fromLatin1(kQmlImportPath));
    // The engine does not own its factory: it goes with the engine.
    auto *pictures = new QmlPictureCache(QmlPictureCache::defaultFolder());
    engine->setNetworkAccessManagerFactory(pictures);
    QObject::connect(engine, &QObject::destroyed, [pictures] { delete pictures; });
    // Round pictures' canvases load their copies of a file's picture at the drawn size.
    sized_pictures::install(engine);
}

} // namespace qm
