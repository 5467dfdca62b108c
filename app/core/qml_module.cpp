#include "core/qml_module.h"

#include "core/qml_picture_cache.h"

#include <QQmlEngine>

namespace qm {

QUrl qmlFileUrl(const QString &pathUnderApp) { return QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/") + pathUnderApp); }

void prepareQmlEngine(QQmlEngine *engine) {
    engine->addImportPath(QString::fromLatin1(kQmlImportPath));
    // The engine does not own its factory: it goes with the engine.
    auto *pictures = new QmlPictureCache(QmlPictureCache::defaultFolder());
    engine->setNetworkAccessManagerFactory(pictures);
    QObject::connect(engine, &QObject::destroyed, [pictures] { delete pictures; });
}

} // namespace qm
