#include "services/browser/posting/posting_routines.h"

#include "platform/file_write.h"
#include "services/browser/posting/social_routines_trust.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/paths.h"
#include "services/local/quillmere_paths.h"
#include "utils/http_fetch.h"

#include <QFile>
#include <QStringDecoder>
#include <QUrl>

namespace qm {

QString PostingRoutines::shippedRoutines() {
    QFile file(QStringLiteral(":/qt/qml/Quillmere/assets/social_post/routines.js"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString PostingRoutines::documentUrl() const {
    if (!m_options.url.isEmpty())
        return m_options.url;
    QString base = qEnvironmentVariable(kStorageEnvVar).trimmed();
    if (base.isEmpty())
        base = QString::fromLatin1(kDefaultStorage);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QLatin1Char('/') + QString::fromLatin1(kObjectPath);
}

QString PostingRoutines::versionFile() const {
    if (!m_options.versionFile.isEmpty())
        return m_options.versionFile;
    return QuillmerePaths::privatePath(QStringLiteral("social-post/routines-version.json"));
}

qint64 PostingRoutines::rememberedVersion() {
    if (m_remembered)
        return *m_remembered;
    m_remembered = 0;
    QFile file(versionFile());
    if (!file.exists())
        return 0;
    const std::optional<QVariantMap> kept =
        file.open(QIODevice::ReadOnly) ? json::decodeMap(file.read(4096)) : std::nullopt;
    const std::optional<qint64> version =
        kept ? truncatedNumber(kept->value(QStringLiteral("version"))) : std::optional<qint64>();
    if (!version || *version < 0)
        log::debug(QStringLiteral("[social-post] the remembered routines version could not be read: ") +
                   file.fileName());
    else
        m_remembered = *version;
    return *m_remembered;
}

QCoro::Task<void> PostingRoutines::fetch() {
    try {
        const QUrl url(documentUrl());
        if (url.scheme() != QLatin1String("https") && url.host() != QLatin1String("127.0.0.1"))
            co_return;
        auto getting = httpGet(url, kFetchTimeoutMs);
        const HttpFetchResult answer = co_await std::move(getting);
        if (answer.statusCode != 200)
            co_return;
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(answer.body);
        if (utf8.hasError())
            co_return;
        const std::optional<QVariantMap> document = json::decodeMap(text.toUtf8());
        if (!document)
            co_return;
        const qint64 version = truncatedNumber(document->value(QStringLiteral("version"))).value_or(0);
        // Older than one taken by this start, or by an earlier one: refused.
        if (version <= m_fetchedVersion || version < rememberedVersion())
            co_return;
        const QString key = m_options.publicKeyBase64.isEmpty() ? QString::fromLatin1(SocialRoutinesTrust::kPublicKey)
                                                                : m_options.publicKeyBase64;
        if (!SocialRoutinesTrust::verify(*document, key))
            co_return;
        m_fetched = document->value(QStringLiteral("source")).toString();
        m_fetchedVersion = version;
        if (version > rememberedVersion()) {
            m_remembered = version;
            const platform::FileOutcome written = platform::writeFileDurably(
                versionFile(), json::encode(QVariantMap{{QStringLiteral("version"), version}}));
            if (!written.ok())
                log::debug(QStringLiteral("[social-post] the routines version could not be remembered in ") +
                           versionFile() + QStringLiteral(": ") + written.reason);
        }
    } catch (const std::exception &) {
        // A failed download leaves what was taken before.
    }
}

QCoro::Task<QString> PostingRoutines::routines() {
    if (!m_builtIn)
        m_builtIn = m_options.builtIn ? *m_options.builtIn : shippedRoutines();
    const QDateTime now = Clock::instance().now();
    if (m_lastFetch.msecsTo(now) > kFetchEveryMs) {
        m_lastFetch = now;
        auto fetching = fetch();
        co_await std::move(fetching);
    }
    if (m_fetched && SocialRoutinesTrust::versionOf(*m_builtIn) < m_fetchedVersion) {
        // A copy: the member is not given away.
        const QString fetched = *m_fetched;
        co_return fetched;
    }
    const QString builtIn = *m_builtIn;
    co_return builtIn;
}

} // namespace qm
