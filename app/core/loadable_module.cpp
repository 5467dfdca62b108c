#include "core/loadable_module.h"

#include "foundation/diagnostics.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>

#include <dlfcn.h>

namespace qm {

QString applicationLibraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&applicationLibraryFolder), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

std::variant<ModuleEntry, QString> loadModuleEntry(const QString &module, const char *entry) {
    // Loaded libraries stay for the life of the process: what they handed out (a
    // service instance, its vtables) must outlive every caller. A module that could not
    // be loaded is tried once: later asks get the same reason, and it is logged once.
    static QHash<QString, QLibrary *> loaded;
    static QHash<QString, QString> refused;
    if (const auto known = refused.constFind(module); known != refused.constEnd())
        return *known;
    QLibrary *library = loaded.value(module);
    if (!library) {
        const QString path = QDir(applicationLibraryFolder()).filePath(QStringLiteral("lib%1.so").arg(module));
        auto *candidate = new QLibrary(path);
        if (!candidate->load()) {
            const QString reason = candidate->errorString();
            delete candidate;
            log::print(log::tagged(QStringLiteral("modules"),
                                   QStringLiteral("%1 could not be loaded: %2").arg(module, reason)));
            refused.insert(module, reason);
            return reason;
        }
        library = candidate;
        loaded.insert(module, library);
    }
    if (auto fn = reinterpret_cast<ModuleEntry>(library->resolve(entry)))
        return fn;
    return QStringLiteral("%1 has no %2").arg(module, QString::fromLatin1(entry));
}

} // namespace qm
