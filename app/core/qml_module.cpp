#include "core/qml_module.h"

#include <QQmlEngine>

namespace qm {

QUrl qmlFileUrl(const QString &pathUnderApp) { return QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/") + pathUnderApp); }

void prepareQmlEngine(QQmlEngine *engine) { engine->addImportPath(QString::fromLatin1(kQmlImportPath)); }

} // namespace qm
