#include "startup.h"

#include "platform/file_write.h"
#include "platform/paths.h"

#include <QDir>

#include <cstdio>

namespace qm {

QString configureMpvFolders() {
    const QString base = platform::localAppDataDir();
    if (base.isEmpty())
        return QString();
    const QString mpv = QDir::cleanPath(base + QStringLiteral("/Quillmere/mpv"));
    if (!QDir().mkpath(mpv))
        return QString();
    QDir(mpv).mkdir(QStringLiteral("cache")); // the media engine copes without it
    const QByteArray value = QFile::encodeName(QDir::toNativeSeparators(mpv));
    // Only the media engine's own variable: XDG_CACHE_HOME stays the person's, so the
    // QML disk cache stays warm from one start to the next (the shader cache has its
    // own variable, configureShaderCache). The engine is given its cache folder by its
    // own setting.
    qputenv("MPV_HOME", value);
    return mpv;
}

ShaderCache configureShaderCache(qint64 minimumFreeBytes) {
    ShaderCache cache;
    const auto truthy = [](const char *name) {
        const QByteArray v = qgetenv(name).trimmed().toLower();
        return !v.isEmpty() && v != "0" && v != "false" && v != "no";
    };
    if (truthy("MESA_SHADER_CACHE_DISABLE") || truthy("MESA_GLSL_CACHE_DISABLE")) {
        cache.disabled = true;
        cache.reason = QStringLiteral("it is turned off in the environment");
        return cache;
    }
    cache.folder = qEnvironmentVariable("MESA_SHADER_CACHE_DIR");
    const bool theirFolder = !cache.folder.isEmpty();
    if (cache.folder.isEmpty()) {
        QString base = qEnvironmentVariable("XDG_CACHE_HOME");
        if (base.isEmpty() && !platform::homeDir().isEmpty())
            base = platform::homeDir() + QStringLiteral("/.cache");
        if (!base.isEmpty())
            cache.folder = QDir::cleanPath(base + QStringLiteral("/Quillmere/mesa_shader_cache"));
    }
    const auto off = [&cache](const QString &reason) {
        cache.disabled = true;
        cache.reason = reason;
        qputenv("MESA_SHADER_CACHE_DISABLE", "true");
        // The name older drivers read.
        qputenv("MESA_GLSL_CACHE_DISABLE", "true");
        std::fprintf(stderr, "[runner] the graphics shader cache is off for this run: %s\n",
                     reason.toLocal8Bit().constData());
        return cache;
    };
    if (cache.folder.isEmpty())
        return off(QStringLiteral("no cache folder could be found"));
    if (!QDir().mkpath(cache.folder))
        return off(QStringLiteral("its folder ") + cache.folder + QStringLiteral(" cannot be made"));
    cache.freeBytes = platform::freeBytesAt(cache.folder);
    if (cache.freeBytes >= 0 && cache.freeBytes < minimumFreeBytes)
        return off(QStringLiteral("the disk of %1 is full (%2 KB free)").arg(cache.folder).arg(cache.freeBytes / 1024));
    const QByteArray value = QFile::encodeName(cache.folder);
    qputenv("MESA_SHADER_CACHE_DIR", value);
    qputenv("MESA_GLSL_CACHE_DIR", value);
    // Left to itself the driver lets its cache grow to a gigabyte, and entries of earlier
    // driver versions stay until then. A size the person set (either name) is kept, and
    // so is the driver's own bound on a folder of theirs, which other programs may share.
    cache.maxSize = qEnvironmentVariable("MESA_SHADER_CACHE_MAX_SIZE");
    if (cache.maxSize.isEmpty())
        cache.maxSize = qEnvironmentVariable("MESA_GLSL_CACHE_MAX_SIZE");
    if (cache.maxSize.isEmpty() && !theirFolder) {
        cache.maxSize = QString::fromLatin1(kShaderCacheMaxSize);
        qputenv("MESA_SHADER_CACHE_MAX_SIZE", kShaderCacheMaxSize);
    }
    return cache;
}

QStringList collectEngineArguments(int argc, const char *const *argv) {
    QStringList arguments;
    if (!argv)
        return arguments;
    for (int i = 1; i < argc; ++i) {
        if (argv[i])
            arguments << QString::fromUtf8(argv[i]);
    }
    return arguments;
}

} // namespace qm
