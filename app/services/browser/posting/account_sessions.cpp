#include "services/browser/posting/account_sessions.h"

#include "platform/file_write.h"
#include "services/browser/browseros/browseros_host.h"
#include "services/local/quillmere_paths.h"
#include "services/mcp/mcp_registry.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/kv/secure_store.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <unistd.h>

namespace qm {

namespace accountsessions {

constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

QString jsonOf(const QVariant &value) { return QString::fromUtf8(json::encode(value)); }

} // namespace accountsessions

using namespace accountsessions;

AccountSessions &AccountSessions::instance() { return StaticService<AccountSessions>::instance(); }

QString AccountSessions::keyOf(const QString &platform, const QString &account) {
    QString who = account.toLower();
    int i = 0;
    while (i < who.size() && (who.at(i) == QLatin1Char('@') || who.at(i) == QLatin1Char('/')))
        ++i;
    who = who.mid(i);
    if (who.startsWith(QLatin1String("u/")))
        who = who.mid(2);
    return platform.toLower() + QLatin1Char(':') + who;
}

QString AccountSessions::folder() {
    return QDir(QuillmerePaths::privateRoot()).filePath(QStringLiteral("account-sessions"));
}

QString AccountSessions::fileOf(const QString &key) {
    const QByteArray name = key.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QDir(folder()).filePath(QString::fromLatin1(name) + QStringLiteral(".bin"));
}

QString AccountSessions::homePage(const QString &platform) {
    const QString p = platform.toLower();
    if (p == QLatin1String("reddit"))
        return QStringLiteral("https://www.reddit.com/");
    if (p == QLatin1String("x"))
        return QStringLiteral("https://x.com/home");
    if (p == QLatin1String("instagram"))
        return QStringLiteral("https://www.instagram.com/");
    if (p == QLatin1String("youtube"))
        return QStringLiteral("https://studio.youtube.com/");
    if (p == QLatin1String("linkedin"))
        return QStringLiteral("https://www.linkedin.com/feed/");
    if (p == QLatin1String("facebook"))
        return QStringLiteral("https://business.facebook.com/latest/");
    return QStringLiteral("about:blank");
}

QByteArray AccountSessions::seal(const QByteArray &key, const QByteArray &plain) {
    QByteArray nonce(kNonceBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), kNonceBytes) != 1)
        throw std::runtime_error("no random bytes for the nonce");
    QByteArray cipher(plain.size() + 16, Qt::Uninitialized);
    QByteArray tag(kTagBytes, Qt::Uninitialized);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    int total = 0;
    bool ok = ctx && key.size() == 32 && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                                 reinterpret_cast<const unsigned char *>(nonce.constData())) == 1 &&
              EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(cipher.data()), &len,
                                reinterpret_cast<const unsigned char *>(plain.constData()),
                                static_cast<int>(plain.size())) == 1;
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(cipher.data()) + total, &len) == 1;
    total += len;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        throw std::runtime_error("the session could not be encrypted");
    cipher.truncate(total);
    return nonce + cipher + tag;
}

std::optional<QByteArray> AccountSessions::open(const QByteArray &key, const QByteArray &sealed) {
    if (sealed.size() < kNonceBytes + kTagBytes || key.size() != 32)
        return std::nullopt;
    const QByteArray nonce = sealed.left(kNonceBytes);
    const QByteArray tag = sealed.right(kTagBytes);
    const QByteArray cipher = sealed.mid(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
    QByteArray plain(cipher.size() + 16, Qt::Uninitialized);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    int total = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                                 reinterpret_cast<const unsigned char *>(nonce.constData())) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(plain.data()), &len,
                                reinterpret_cast<const unsigned char *>(cipher.constData()),
                                static_cast<int>(cipher.size())) == 1;
    total = len;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, const_cast<char *>(tag.constData())) == 1 &&
         EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(plain.data()) + total, &len) == 1;
    total += len;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return std::nullopt;
    plain.truncate(total);
    return plain;
}

QCoro::Task<QByteArray> AccountSessions::vaultKey() {
    platform::SecureStore &store = platform::Platform::instance().secureStore();
    const QString name = QString::fromLatin1(kVaultKeyName);
    auto reading = store.read(name);
    const std::optional<QString> stored = co_await std::move(reading);
    if (stored) {
        const QByteArray key = QByteArray::fromBase64(stored->toLatin1());
        if (key.size() != 32)
            throw std::runtime_error("the vault key is damaged");
        co_return key;
    }
    QByteArray key(32, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), 32) != 1)
        throw std::runtime_error("no random bytes for the vault key");
    auto writing = store.write(name, QString::fromLatin1(key.toBase64()));
    co_await std::move(writing);
    co_return key;
}

QCoro::Task<void> AccountSessions::store(QString key, QVariantList cookies) {
    auto keying = vaultKey();
    const QByteArray secret = co_await std::move(keying);
    const QByteArray sealed = seal(secret, json::encode(cookies));
    const QString dir = folder();
    if (!QDir().mkpath(dir))
        throw std::runtime_error("could not create the account-sessions folder");
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const platform::FileOutcome written = platform::writeFileDurably(fileOf(key), sealed, platform::kOwnerOnlyFile);
    if (!written.ok())
        throw std::runtime_error("could not write the session file: " + written.reason.toStdString());
}

QCoro::Task<std::optional<QVariantList>> AccountSessions::load(QString key) {
    QFile file(fileOf(key));
    if (!file.exists())
        co_return std::nullopt;
    QString failure;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the file cannot be opened");
        const QByteArray sealed = file.readAll();
        if (sealed.size() < kNonceBytes + kTagBytes)
            throw std::runtime_error("the file is too short");
        auto keying = vaultKey();
        const QByteArray secret = co_await std::move(keying);
        const std::optional<QByteArray> plain = open(secret, sealed);
        if (!plain)
            throw std::runtime_error("it does not open with the vault key");
        const std::optional<QVariant> decoded = json::decode(*plain);
        if (!decoded || !isList(*decoded))
            throw std::runtime_error("it holds no cookie list");
        co_return decoded->toList();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    log::debug(QStringLiteral("[account-sessions] could not read the session for ") + key + QStringLiteral(": ") +
               failure);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AccountSessions::browser() {
    try {
        auto loading = McpRegistry::instance().ensureLoaded();
        co_await std::move(loading);
        auto listing = McpRegistry::instance().advertisedApps();
        const QVariantList apps = co_await std::move(listing);
        co_return preferredBrowserApp(apps);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<QVariantMap> AccountSessions::runScript(QString app, QString script) {
    auto calling = McpRegistry::instance().callTool(
        app, QStringLiteral("run"), QVariantMap{{QStringLiteral("code"), script}, {QStringLiteral("timeout"), 30000}});
    const QVariantMap result = co_await std::move(calling);
    const QVariantMap content = readMap(readMap(result, "result"), "structuredContent");
    if (readBool(result, "ok") && readBool(content, "ok")) {
        const QVariant value = content.value(QStringLiteral("value"));
        if (isMap(value)) {
            QVariantMap out = value.toMap();
            out.insert(QStringLiteral("ok"), true);
            co_return out;
        }
        co_return QVariantMap{{QStringLiteral("ok"), true}, {QStringLiteral("value"), value}};
    }
    QString error = scalarText(content.value(QStringLiteral("error")));
    if (error.isEmpty())
        error = scalarText(result.value(QStringLiteral("error")));
    if (error.isEmpty())
        error = QStringLiteral("BrowserOS call failed");
    co_return QVariantMap{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

QCoro::Task<QVariantMap> AccountSessions::openInContext(QString app, QString key, QString address, QVariantList cookies,
                                                        bool background) {
    const QString remembered = m_contexts.value(key);
    const QString script =
        QStringLiteral("const remembered = ") + jsonOf(remembered.isEmpty() ? QVariant() : QVariant(remembered)) +
        QStringLiteral("; const cookies = ") + jsonOf(cookies) + QStringLiteral("; const address = ") +
        jsonOf(address) + QStringLiteral("; const background = ") +
        (background ? QStringLiteral("true") : QStringLiteral("false")) +
        QStringLiteral(
            ";\nconst live = ((await browser.cdp('Target.getBrowserContexts', {})).browserContextIds || []);\n"
            "let contextId = remembered;\n"
            "if (!contextId || !live.includes(contextId)) {\n"
            "  contextId = (await browser.cdp('Target.createBrowserContext', {disposeOnDetach: "
            "false})).browserContextId;\n"
            "  if (cookies.length) await browser.cdp('Storage.setCookies', {cookies, browserContextId: contextId});\n"
            "}\n"
            "const before = new Set((await browser.pages.list()).map(p => String(p.pageId)));\n"
            "await browser.cdp('Target.createTarget', {url: address, browserContextId: contextId, newWindow: true, "
            "background});\n"
            "let pageId = null;\n"
            "for (let i = 0; i < 20 && pageId === null; i++) {\n"
            "  await browser.sleep(500);\n"
            "  const fresh = (await browser.pages.list()).find(p => !before.has(String(p.pageId)));\n"
            "  if (fresh) pageId = fresh.pageId;\n"
            "}\n"
            "return {contextId, pageId};");
    auto running = runScript(app, script);
    const QVariantMap result = co_await std::move(running);
    if (readBool(result, "ok") && !isNull(result.value(QStringLiteral("pageId"))) &&
        result.contains(QStringLiteral("pageId"))) {
        m_contexts.insert(key, scalarText(result.value(QStringLiteral("contextId"))));
        co_return QVariantMap{{QStringLiteral("ok"), true}, {QStringLiteral("pageId"), result.value("pageId")}};
    }
    QString error = readBool(result, "ok") ? QString() : scalarText(result.value(QStringLiteral("error")));
    if (error.isEmpty())
        error = QStringLiteral("no page");
    co_return QVariantMap{{QStringLiteral("ok"), false},
                          {QStringLiteral("error"), QStringLiteral("Could not open a separate window for ") + key +
                                                        QStringLiteral(": ") + error}};
}

QCoro::Task<std::optional<QString>> AccountSessions::signedInAs(QString app, QString platform, QVariant pageId) {
    QString check;
    if (platform == QLatin1String("reddit"))
        check = QStringLiteral("(async () => { try { const r = await fetch('/api/me.json', {credentials: 'include'}); "
                               "const j = await r.json(); const d = j && j.data ? j.data : j; "
                               "return (d && d.name) || ''; } catch (e) { return ''; } })()");
    else if (platform == QLatin1String("x"))
        check =
            QStringLiteral("(() => { const b = document.querySelector('[data-testid=SideNav_AccountSwitcher_Button]'); "
                           "const m = b && (b.textContent || '').match(/@(\\w+)/); if (m) return m[1]; "
                           "if (document.querySelector('[data-testid=loginButton]') || "
                           "document.querySelector('a[href=\"/login\"]')) return ''; return null; })()");
    else if (platform == QLatin1String("instagram"))
        check = QStringLiteral("(() => { if (document.querySelector('svg[aria-label=\"New post\"]')) return null; "
                               "if (document.querySelector('input[name=username]')) return ''; return null; })()");
    else
        co_return std::nullopt;
    const QString script =
        QStringLiteral("const page = await browser.page(") + jsonOf(pageId) +
        QStringLiteral(
            ");\ntry { await page.waitForSelector('body', {timeout: 10000}); } catch (e) {}\n"
            "await browser.sleep(1500);\n"
            "let inPage = null; try { inPage = page.evaluateInPage ? 'evaluateInPage' : null; } catch (e) {}\n"
            "const expression = ") +
        jsonOf(check) +
        QStringLiteral(
            ";\nconst r = inPage ? await page.evaluateInPage(expression) : await page.evaluate(expression);\n"
            "return {who: r && typeof r === 'object' && 'value' in r ? r.value : r};");
    auto running = runScript(app, script);
    const QVariantMap result = co_await std::move(running);
    if (!readBool(result, "ok"))
        co_return std::nullopt;
    const QVariant who = result.value(QStringLiteral("who"));
    if (who.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return who.toString();
}

QCoro::Task<QVariantMap> AccountSessions::signInNow(QString platform, QString account) {
    auto finding = browser();
    const std::optional<QString> app = co_await std::move(finding);
    if (!app)
        co_return QVariantMap{
            {QStringLiteral("ok"), false},
            {QStringLiteral("error"), QStringLiteral("BrowserOS is not connected on this computer.")}};
    const QString key = keyOf(platform, account);
    auto loading = load(key);
    const std::optional<QVariantList> saved = co_await std::move(loading);
    auto opening = openInContext(*app, key, homePage(platform), saved.value_or(QVariantList()), false);
    const QVariantMap opened = co_await std::move(opening);
    if (!readBool(opened, "ok"))
        co_return opened;
    const QVariant pageId = opened.value(QStringLiteral("pageId"));
    const qint64 start = Clock::instance().elapsedMs();
    while (Clock::instance().elapsedMs() - start < kSignInWaitMs) {
        auto asking = signedInAs(*app, platform.toLower(), pageId);
        const std::optional<QString> who = co_await std::move(asking);
        if (who && !who->isEmpty()) {
            if (keyOf(platform, *who) == key) {
                auto saving = save(platform, account);
                co_await std::move(saving);
                co_return QVariantMap{{QStringLiteral("ok"), true},
                                      {QStringLiteral("platform"), platform},
                                      {QStringLiteral("account"), account},
                                      {QStringLiteral("pageId"), pageId}};
            }
            co_return QVariantMap{{QStringLiteral("ok"), false},
                                  {QStringLiteral("error"), QStringLiteral("Signed in as ") + *who +
                                                                QStringLiteral(", but this window is for ") + account +
                                                                QStringLiteral(". Sign out there and sign in as ") +
                                                                account + QStringLiteral(".")}};
        }
        auto pausing = delay(kSignInPollMs);
        co_await std::move(pausing);
    }
    co_return QVariantMap{{QStringLiteral("ok"), false},
                          {QStringLiteral("error"), QStringLiteral("Timed out waiting for the sign-in to ") + platform +
                                                        QStringLiteral(" as ") + account + QStringLiteral(".")}};
}

QCoro::Task<QVariantMap> AccountSessions::openPage(QString platform, QString account) {
    auto finding = browser();
    const std::optional<QString> app = co_await std::move(finding);
    if (!app)
        co_return QVariantMap{
            {QStringLiteral("ok"), false},
            {QStringLiteral("needsUser"), true},
            {QStringLiteral("error"), QStringLiteral("BrowserOS is not connected on this computer.")}};
    const QString key = keyOf(platform, account);
    auto loading = load(key);
    const std::optional<QVariantList> saved = co_await std::move(loading);
    if (!saved)
        co_return QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("needsUser"), true},
                              {QStringLiteral("error"),
                               QStringLiteral("Not signed in yet: sign in to ") + platform + QStringLiteral(" as ") +
                                   account + QStringLiteral(" once in its own window (account_sign_in).")}};
    auto opening = openInContext(*app, key, homePage(platform), *saved, true);
    const QVariantMap opened = co_await std::move(opening);
    if (!readBool(opened, "ok"))
        co_return opened;
    auto asking = signedInAs(*app, platform.toLower(), opened.value(QStringLiteral("pageId")));
    const std::optional<QString> who = co_await std::move(asking);
    if (who && !who->isEmpty() && keyOf(platform, *who) != key)
        co_return QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("needsUser"), true},
                              {QStringLiteral("error"), QStringLiteral("The saved ") + platform +
                                                            QStringLiteral(" session is for ") + *who +
                                                            QStringLiteral(", not ") + account +
                                                            QStringLiteral(". Sign in again (account_sign_in).")}};
    if (who && who->isEmpty())
        co_return QVariantMap{
            {QStringLiteral("ok"), false},
            {QStringLiteral("needsUser"), true},
            {QStringLiteral("error"), QStringLiteral("The saved ") + platform + QStringLiteral(" session for ") +
                                          account + QStringLiteral(" has expired. Sign in again (account_sign_in).")}};
    co_return QVariantMap{{QStringLiteral("ok"), true},
                          {QStringLiteral("pageId"), opened.value(QStringLiteral("pageId"))}};
}

QCoro::Task<void> AccountSessions::save(QString platform, QString account) {
    const QString key = keyOf(platform, account);
    if (!m_contexts.contains(key))
        co_return;
    auto finding = browser();
    const std::optional<QString> app = co_await std::move(finding);
    if (!app)
        co_return;
    const QString script = QStringLiteral("return {cookies: (await browser.cdp('Storage.getCookies', "
                                          "{browserContextId: ") +
                           jsonOf(m_contexts.value(key)) + QStringLiteral("})).cookies || []};");
    auto running = runScript(*app, script);
    const QVariantMap result = co_await std::move(running);
    const QVariant cookies = result.value(QStringLiteral("cookies"));
    if (readBool(result, "ok") && isList(cookies) && !cookies.toList().isEmpty()) {
        auto storing = store(key, cookies.toList());
        co_await std::move(storing);
    }
}

} // namespace qm
