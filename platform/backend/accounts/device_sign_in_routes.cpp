#include "platform/backend/accounts/device_sign_in_routes.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/auth/embedded_auth.h"
#include "platform/backend/social/editor_routes.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <vector>

namespace qm::platform {

namespace {

// One sign-in started by the program and not yet picked up.
struct Grant {
    QString deviceCode;
    QString userCode;
    qint64 expiresMs = 0;
    int triesLeft = DeviceSignInRoutes::kMaxPasswordTries;
    QString uid;   // set once the browser side signed in
    QString email; // the address it signed in with
};

std::vector<Grant> &grants() {
    static std::vector<Grant> pending;
    return pending;
}

qint64 nowMs() { return Clock::instance().nowMs(); }

void dropExpired() {
    const qint64 now = nowMs();
    auto &all = grants();
    all.erase(std::remove_if(all.begin(), all.end(), [now](const Grant &g) { return g.expiresMs <= now; }), all.end());
}

Grant *grantBy(QString Grant::*field, const QString &value) {
    dropExpired();
    if (value.isEmpty())
        return nullptr;
    for (Grant &g : grants())
        if (g.*field == value)
            return &g;
    return nullptr;
}

void forget(const Grant *grant) {
    auto &all = grants();
    all.erase(std::remove_if(all.begin(), all.end(), [grant](const Grant &g) { return &g == grant; }), all.end());
}

QString randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toHex());
}

// Eight letters and digits that cannot be mistaken for each other, as "ABCD-EFGH".
QString newUserCode() {
    static const char kAlphabet[] = "BCDFGHJKLMNPQRSTVWXZ23456789";
    QString code;
    for (int i = 0; i < 8; ++i) {
        if (i == 4)
            code += QLatin1Char('-');
        code += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof(kAlphabet) - 1))]);
    }
    return code;
}

DocumentReference sessionRef(const QString &refreshToken) {
    const QByteArray hash = QCryptographicHash::hash(refreshToken.toUtf8(), QCryptographicHash::Sha256).toHex();
    return DocumentStore::doc(QStringLiteral("device_sessions/") + QString::fromLatin1(hash));
}

QString escape(const QString &text) { return EditorRoutes::escapeHtml(text); }

// The sign-in page: the form for a pending sign-in, or a sentence when there is none.
QByteArray pageOf(const QString &userCode, const QString &email, const QString &problem, bool done = false) {
    QString body;
    if (done) {
        body = QStringLiteral("<h1>You're signed in</h1>\n<p id=\"signed-in\">Signed in as ") + escape(email) +
               QStringLiteral(". Go back to Quillmere: it finishes signing you in. You can close this page.</p>\n");
    } else if (userCode.isEmpty()) {
        body = QStringLiteral("<h1>Sign in to Quillmere</h1>\n<p id=\"problem\">") + escape(problem) +
               QStringLiteral("</p>\n<p>Start again with \u201cContinue in your browser\u201d in Quillmere.</p>\n");
    } else {
        body = QStringLiteral("<h1>Sign in to Quillmere</h1>\n"
                              "<p>Use the e-mail address and password of your Quillmere account on this "
                              "computer.</p>\n");
        if (!problem.isEmpty())
            body += QStringLiteral("<p id=\"problem\" role=\"alert\">") + escape(problem) + QStringLiteral("</p>\n");
        body += QStringLiteral("<form method=\"post\" action=\"/cli-auth\">\n"
                               "<input type=\"hidden\" name=\"code\" value=\"") +
                escape(userCode) +
                QStringLiteral("\">\n<label>E-mail<input id=\"email\" type=\"email\" name=\"email\" "
                               "autocomplete=\"username\" required value=\"") +
                escape(email) +
                QStringLiteral("\"></label>\n<label>Password<input id=\"password\" type=\"password\" "
                               "name=\"password\" autocomplete=\"current-password\" required></label>\n"
                               "<button id=\"sign-in\" type=\"submit\">Sign in</button>\n</form>\n"
                               "<p class=\"code\">Code ") +
                escape(userCode) + QStringLiteral("</p>\n");
    }
    const QString html =
        QStringLiteral(
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width\">\n<title>Sign in \u2014 Quillmere</title>\n"
            "<style>body{font-family:sans-serif;max-width:26em;margin:4em auto;padding:0 1em;color:#1a1a2e}"
            "label{display:block;margin:1em 0}input{display:block;width:100%;padding:.5em;margin-top:.3em;"
            "box-sizing:border-box}button{padding:.6em 1.4em;background:#4a9bd9;color:#fff;border:0;"
            "border-radius:6px;font-size:1em}#problem{color:#b3261e}.code{color:#777;font-size:.9em}"
            "</style>\n</head>\n<body>\n") +
        body + QStringLiteral("</body>\n</html>\n");
    return html.toUtf8();
}

void respondPage(HttpExchange &exchange, int status, const QByteArray &page) {
    exchange.respond(status, "text/html; charset=utf-8", page,
                     {{"Cache-Control", "no-store"},
                      {"Referrer-Policy", "no-referrer"},
                      {"X-Frame-Options", "DENY"},
                      {"Content-Security-Policy",
                       "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'"}});
}

const QString kNoSignIn = QStringLiteral("This sign-in has expired or was already used.");

void start(HttpExchange &exchange) {
    dropExpired();
    auto &all = grants();
    while (int(all.size()) >= DeviceSignInRoutes::kMaxPendingGrants)
        all.erase(all.begin());
    Grant grant;
    grant.deviceCode = randomHex(32);
    do {
        grant.userCode = newUserCode();
    } while (grantBy(&Grant::userCode, grant.userCode));
    grant.expiresMs = nowMs() + DeviceSignInRoutes::kGrantLifetimeMs;
    all.push_back(grant);
    exchange.respondJson(200, {{QStringLiteral("device_code"), grant.deviceCode},
                               {QStringLiteral("user_code"), grant.userCode},
                               {QStringLiteral("expires_in"), DeviceSignInRoutes::kGrantLifetimeMs / 1000}});
}

QCoro::Task<void> signInForm(HttpRequest request, std::shared_ptr<HttpExchange> exchange) {
    if (request.body.size() > DeviceSignInRoutes::kMaxFormBytes) {
        respondPage(*exchange, 413, pageOf(QString(), QString(), QStringLiteral("The form is too large.")));
        co_return;
    }
    // A form body: "+" stands for a space.
    QByteArray body = request.body;
    body.replace('+', "%20");
    const QUrlQuery form(QString::fromUtf8(body));
    const QString code = form.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).trimmed();
    const QString email = form.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded).trimmed();
    const QString password = form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    Grant *grant = grantBy(&Grant::userCode, code);
    if (!grant || !grant->uid.isEmpty()) {
        respondPage(*exchange, 404, pageOf(QString(), QString(), kNoSignIn));
        co_return;
    }
    auto *auth = dynamic_cast<EmbeddedAuth *>(&Platform::instance().auth());
    if (!auth) {
        respondPage(
            *exchange, 503,
            pageOf(QString(), QString(), QStringLiteral("The accounts of this computer are not the embedded ones.")));
        co_return;
    }
    auto checking = auth->checkPassword(email, password);
    const std::optional<QString> uid = co_await std::move(checking);
    // The list may have changed while the password was checked.
    grant = grantBy(&Grant::userCode, code);
    if (!grant || !grant->uid.isEmpty()) {
        respondPage(*exchange, 404, pageOf(QString(), QString(), kNoSignIn));
        co_return;
    }
    if (!uid) {
        if (--grant->triesLeft <= 0) {
            forget(grant);
            respondPage(*exchange, 403,
                        pageOf(QString(), QString(),
                               QStringLiteral("Too many tries with a wrong e-mail or password: this sign-in "
                                              "was stopped.")));
            co_return;
        }
        respondPage(*exchange, 401,
                    pageOf(code, email,
                           QStringLiteral("That e-mail address and password do not match an account on this "
                                          "computer.")));
        co_return;
    }
    grant->uid = *uid;
    grant->email = email;
    respondPage(*exchange, 200, pageOf(code, email, QString(), true));
}

QCoro::Task<void> poll(QVariantMap body, std::shared_ptr<HttpExchange> exchange, QByteArray key) {
    Grant *grant = grantBy(&Grant::deviceCode, readString(body, "device_code"));
    if (!grant) {
        exchange->respondError(404, kNoSignIn);
        co_return;
    }
    if (grant->uid.isEmpty()) {
        exchange->respondJson(200, {{QStringLiteral("status"), QStringLiteral("pending")}});
        co_return;
    }
    const QString uid = grant->uid;
    forget(grant);
    const QString refreshToken = randomHex(32);
    auto keeping = Platform::instance().documents().set(
        sessionRef(refreshToken), {{QStringLiteral("uid"), uid}, {QStringLiteral("created_at_ms"), nowMs()}});
    co_await std::move(keeping);
    exchange->respondJson(200, {{QStringLiteral("status"), QStringLiteral("authorized")},
                                {QStringLiteral("custom_token"),
                                 EmbeddedAuth::mintCustomToken(uid, key, Clock::instance().now(),
                                                               DeviceSignInRoutes::kCustomTokenLifetimeSecs)},
                                {QStringLiteral("uid"), uid},
                                {QStringLiteral("refresh_token"), refreshToken}});
}

QCoro::Task<void> refresh(QVariantMap body, std::shared_ptr<HttpExchange> exchange, QByteArray key) {
    const QString token = readString(body, "refresh_token");
    if (token.isEmpty()) {
        exchange->respondError(401, QStringLiteral("The session is not known on this computer."));
        co_return;
    }
    auto reading = Platform::instance().documents().get(sessionRef(token));
    const DocumentSnapshot session = co_await std::move(reading);
    const QString uid = session.exists ? readString(session.data, "uid") : QString();
    if (uid.isEmpty()) {
        exchange->respondError(401, QStringLiteral("The session is not known on this computer."));
        co_return;
    }
    exchange->respondJson(200, {{QStringLiteral("custom_token"),
                                 EmbeddedAuth::mintCustomToken(uid, key, Clock::instance().now(),
                                                               DeviceSignInRoutes::kCustomTokenLifetimeSecs)}});
}

QCoro::Task<void> revoke(QVariantMap body, std::shared_ptr<HttpExchange> exchange) {
    const QString token = readString(body, "refresh_token");
    if (!token.isEmpty()) {
        auto removing = Platform::instance().documents().remove(sessionRef(token));
        co_await std::move(removing);
    }
    exchange->respondJson(200, QVariantMap());
}

} // namespace

bool DeviceSignInRoutes::handles(const QByteArray &method, const QString &path) {
    if (path == QLatin1String(kPagePath))
        return method == "GET" || method == "POST";
    return method == "POST" && (path == QLatin1String(kStartPath) || path == QLatin1String(kPollPath) ||
                                path == QLatin1String(kRefreshPath) || path == QLatin1String(kRevokePath));
}

QCoro::Task<void> DeviceSignInRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange,
                                            QByteArray key) {
    const QString path = request.path;
    if (path == QLatin1String(kPagePath)) {
        if (request.method == "GET") {
            const QString code = request.query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).trimmed();
            const Grant *grant = grantBy(&Grant::userCode, code);
            if (!grant || !grant->uid.isEmpty())
                respondPage(*exchange, 404, pageOf(QString(), QString(), kNoSignIn));
            else
                respondPage(*exchange, 200, pageOf(code, QString(), QString()));
        } else {
            co_await signInForm(std::move(request), exchange);
        }
        co_return;
    }
    if (path == QLatin1String(kStartPath)) {
        start(*exchange);
        co_return;
    }
    const std::optional<QVariantMap> body = json::decodeMap(request.body);
    if (!body) {
        exchange->respondError(400, QStringLiteral("The body must be a JSON object."));
        co_return;
    }
    if (key.isEmpty()) {
        exchange->respondError(503, QStringLiteral("The sign-in on this computer is not the embedded one."));
        co_return;
    }
    if (path == QLatin1String(kPollPath))
        co_await poll(*body, exchange, key);
    else if (path == QLatin1String(kRefreshPath))
        co_await refresh(*body, exchange, key);
    else
        co_await revoke(*body, exchange);
}

void DeviceSignInRoutes::resetForTests() { grants().clear(); }

} // namespace qm::platform
