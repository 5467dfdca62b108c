#include "widgets/marks/verified_mark_support.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "services/avatar/social/verified_lookup.h"

#include <QDesktopServices>
#include <QJSValue>
#include <QQmlEngine>

namespace qm {

VerifiedExplainer &VerifiedExplainer::instance() {
    return StaticService<VerifiedExplainer>::instance([] { return new VerifiedExplainer(); });
}

VerifiedExplainer *VerifiedExplainer::create(QQmlEngine *, QJSEngine *) {
    VerifiedExplainer *explainer = &instance();
    QQmlEngine::setObjectOwnership(explainer, QQmlEngine::CppOwnership);
    return explainer;
}

// The website's own page (opened in the browser), never the embedded backend.
QUrl VerifiedExplainer::address() { return QUrl(EnvConfig::publicWebsiteUrl() + QStringLiteral("/reach")); }

bool VerifiedExplainer::open() {
    const QUrl url = address();
    QString error;
    bool opened = false;
    if (m_opener) {
        opened = m_opener(url, &error);
    } else {
        opened = QDesktopServices::openUrl(url);
        if (!opened)
            error = QStringLiteral("no browser could open it");
    }
    if (!opened)
        log::print(QStringLiteral("[verified] in-app browser failed for ") + url.toString() + QStringLiteral(": ") +
                   error);
    return opened;
}

VerifiedMarkResolver::VerifiedMarkResolver(QObject *parent) : QObject(parent) {}

void VerifiedMarkResolver::setUserId(const QString &userId) {
    if (m_userId == userId)
        return;
    m_userId = userId;
    Q_EMIT userIdChanged();
    resolve();
}

void VerifiedMarkResolver::setKnownVerified(const QVariant &known) {
    QVariant plain = known;
    if (plain.userType() == qMetaTypeId<QJSValue>())
        plain = plain.value<QJSValue>().toVariant();
    const QVariant normalized = (plain.isValid() && !plain.isNull()) ? QVariant(plain.toBool()) : QVariant();
    if (normalized == m_known && normalized.isValid() == m_known.isValid())
        return;
    m_known = normalized;
    Q_EMIT knownVerifiedChanged();
    resolve();
}

bool VerifiedMarkResolver::hasKnown() const { return m_known.isValid() && !m_known.isNull(); }

void VerifiedMarkResolver::setShown(bool shown) {
    if (m_shown == shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

namespace {
QCoro::Task<void> askLookup(QPointer<VerifiedMarkResolver> resolver, QString id,
                            std::function<void(VerifiedMarkResolver *, const QString &, bool)> apply) {
    const bool verified = co_await VerifiedLookup::instance().isVerified(id);
    if (resolver)
        apply(resolver.data(), id, verified);
}
} // namespace

void VerifiedMarkResolver::componentComplete() {
    m_complete = true;
    resolve();
}

void VerifiedMarkResolver::resolve() {
    if (!m_complete)
        return;
    if (hasKnown()) {
        setShown(m_known.toBool());
        return;
    }
    const QString id = m_userId.trimmed();
    if (id.isEmpty()) {
        setShown(false);
        return;
    }
    if (const auto cached = VerifiedLookup::instance().cached(id)) {
        setShown(*cached);
        return;
    }
    setShown(false);
    spawn(askLookup(QPointer<VerifiedMarkResolver>(this), id,
                    [](VerifiedMarkResolver *self, const QString &asked, bool verified) {
                        if (self->m_userId.trimmed() != asked || self->hasKnown() || self->m_shown == verified)
                            return;
                        self->setShown(verified);
                    }));
}

} // namespace qm
