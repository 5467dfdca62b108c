#include "services/browser/posting/posting_routines.h"

#include "services/browser/posting/social_routines_trust.h"

#include "foundation/clock.h"
#include "foundation/values.h"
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
        if (version <= m_fetchedVersion)
            co_return;
        const QString key = m_options.publicKeyBase64.isEmpty() ? QString::fromLatin1(SocialRoutinesTrust::kPublicKey)
                                                                : m_options.publicKeyBase64;
        if (!SocialRoutinesTrust::verify(*document, key))
            co_return;
        m_fetched = document->value(QStringLiteral("source")).toString();
        m_fetchedVersion = version;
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
