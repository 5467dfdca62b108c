#include "services/browser/editor_tab_identity.h"

#include <QCryptographicHash>
#include <QUrlQuery>

namespace qm {

QString editorWindowIdentity(const QString &editor, const QString &documentId, const QString &accountId,
                             const EditorIdentityOptions &options) {
    const QString account = accountId.trimmed();
    const QString kind = editor.trimmed();
    const QString document = documentId.trimmed();
    if (!document.isEmpty())
        return account + QLatin1String(":doc:") + kind + QLatin1Char(':') + document;
    const QString activity = options.activityId.trimmed();
    if (options.newDocument && !activity.isEmpty()) {
        QString identity = account + QLatin1String(":activity:") + activity + QLatin1Char(':') + kind;
        const QString creation = options.creationKey.trimmed();
        if (!creation.isEmpty())
            identity += QLatin1Char(':') + creation;
        return identity;
    }
    return account + QLatin1String(":conversation:") + options.conversationId.trimmed() + QLatin1Char(':') + kind;
}

QString editorCreationMint(const QString &identity, const QString &preset, const QString &title) {
    const QByteArray text = (identity + QLatin1Char('|') + preset + QLatin1Char('|') + title).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex();
    return QLatin1Char('d') + QString::fromLatin1(digest.left(16));
}

namespace {

std::optional<QUrl> webAddress(const QString &text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.authority().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

int defaultPort(const QUrl &url) { return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80); }

bool sameOrigin(const QUrl &a, const QUrl &b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b);
}

// The value of a query key: none when absent.
std::optional<QString> valueOf(const QUrlQuery &query, const QString &key) {
    if (!query.hasQueryItem(key))
        return std::nullopt;
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

const QStringList &documentKeys() {
    static const QStringList keys{QStringLiteral("board"), QStringLiteral("project"), QStringLiteral("resume"),
                                  QStringLiteral("fromSceneList")};
    return keys;
}

} // namespace

bool sameEditorDocument(const QString &wantedAddress, const QString &tabAddress) {
    const std::optional<QUrl> wanted = webAddress(wantedAddress);
    const std::optional<QUrl> tab = webAddress(tabAddress);
    if (!wanted || !tab)
        return false;
    if (!sameOrigin(*wanted, *tab) || wanted->path() != tab->path())
        return false;
    const QUrlQuery want(*wanted);
    const QUrlQuery have(*tab);
    const auto carries = [&](const char *key) { return want.hasQueryItem(QString::fromLatin1(key)); };
    const auto agree = [&](const char *key) {
        return valueOf(want, QString::fromLatin1(key)) == valueOf(have, QString::fromLatin1(key));
    };
    bool namesDocument = false;
    for (const QString &key : documentKeys())
        namesDocument = namesDocument || want.hasQueryItem(key);
    if (!namesDocument && !agree("mode"))
        return false;
    if (carries("new") && !have.hasQueryItem(QStringLiteral("project")) && !agree("new"))
        return false;
    if (carries("aspect") && !carries("resume") && !carries("fromSceneList") && !agree("aspect"))
        return false;
    for (const char *key : {"board", "project", "resume", "fromSceneList", "src"}) {
        if (carries(key) && !agree(key))
            return false;
    }
    return true;
}

QString clearedEditorAddress(const QString &address) {
    const QUrl url(address.trimmed());
    // Written back with an empty fragment: everything after "#" goes, the "#" stays.
    return url.toString(QUrl::FullyEncoded | QUrl::RemoveFragment) + QLatin1Char('#');
}

QString editorRequestKey(const QString &requestAddress, const QString &identity) {
    const QString cleared = clearedEditorAddress(requestAddress);
    const QString who = identity.trimmed();
    if (who.isEmpty())
        return cleared;
    return who + QLatin1String("::") + cleared;
}

bool namesEditorDocument(const QString &address) {
    const QUrlQuery query(QUrl(address.trimmed()));
    for (const QString &key : documentKeys()) {
        if (query.hasQueryItem(key))
            return true;
    }
    return false;
}

} // namespace qm
