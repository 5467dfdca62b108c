// The sign-in roads that need outside services: the browser (Google) sign-in against
// a fake main backend that hands out custom tokens, and phone sign-in against an
// auth that delivers SMS codes. Against this computer's own default (no backend
// endpoint, no SMS service) both end with their own failure messages.

#include "features/auth/auth_controller.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "foundation/async.h"
#include "foundation/values.h"
#include "platform/backend/accounts/device_sign_in_routes.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/secure_store.h"
#include "platform/secret_environment.h"
#include "services/auth/device_auth_loopback.h"
#include "sign_in_fixture.h"
#include "support/memory_secure_store.h"
#include "utils/http_fetch.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <unistd.h>

namespace {

using qm::AuthController;
using qm::DesktopGoogleSignIn;
using qm::DeviceAuthLoopback;
using qm::platform::EmbeddedAuth;
using qm::platform::Platform;

using qm::test::MemorySecureStore;

class GoogleRoadTest : public qm::test::SignInFixture {
protected:
    GoogleRoadTest() {
        store = std::make_shared<MemorySecureStore>();
        Platform::instance().setSecureStore(store);
        qputenv(qm::EnvConfig::kWebsiteUrlEnvVar, QByteArrayLiteral("https://web.example"));
        DesktopGoogleSignIn::setBrowserOpener([this](const QUrl &url) { opened << url; });
    }
    void TearDown() override {
        DesktopGoogleSignIn::setBrowserOpener(nullptr);
        qunsetenv(qm::EnvConfig::kWebsiteUrlEnvVar);
        SignInFixture::TearDown();
    }
    // The backend's device sign-in that authorises uid on the second poll.
    void backendSignsIn(const QString &uid, const QVariantMap &claims = {}) {
        const QString token = EmbeddedAuth::mintCustomToken(uid, auth->signingKey(), clock.now(), 3600, claims);
        server.route("POST", DeviceAuthLoopback::kStartPath)
            .json(200, QVariantMap{{"device_code", "secret-device-code"}, {"user_code", "QM-4821"}});
        server.route("POST", DeviceAuthLoopback::kPollPath)
            .json(200, QVariantMap{{"status", "pending"}})
            .json(200,
                  QVariantMap{
                      {"status", "authorized"}, {"custom_token", token}, {"uid", uid}, {"refresh_token", "refresh-1"}});
    }

    std::shared_ptr<AuthController> controller = AuthController::registered();
    std::shared_ptr<MemorySecureStore> store;
    QList<QUrl> opened;
};

} // namespace

TEST_F(GoogleRoadTest, ANewAccountGetsItsDocumentTheStoredSessionAndTheFirstRun) {
    backendSignsIn("google-new", {{"email", "g@example.com"}, {"provider", "google.com"}});
    const auto result = run(controller->signInWithGoogle(place()));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->isNewUser);
    EXPECT_EQ(currentScreen(), "FirstTimeUserFlow");
    EXPECT_FALSE(dialogOpen());
    // The browser saw the short user code only; the polling secret stayed in the polls.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), "https://web.example/cli-auth?code=QM-4821");
    EXPECT_EQ(store->values.value("qm_desktop_refresh_token"), "refresh-1");
    const QVariantMap doc = userDoc("google-new");
    EXPECT_EQ(doc.value("email").toString(), "g@example.com");
    EXPECT_FALSE(doc.contains("onboardingComplete"));
    EXPECT_FALSE(doc.contains("emailVerified"));
}

TEST_F(GoogleRoadTest, AReturningAccountWithAnAvatarGoesHome) {
    run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("google-old", auth->signingKey(), clock.now())));
    run(auth->signOut());
    putDoc("users/google-old", {{"onboardingComplete", true}, {"currentAvatar", QVariantMap{{"id", "a1"}}}});
    backendSignsIn("google-old");
    run(controller->signInWithGoogle(place()));
    EXPECT_EQ(currentScreen(), "DesktopWorkspace");
    EXPECT_TRUE(Platform::instance().preferences().getBool("firstLoginAfterOnboarding").value_or(false));
}

TEST_F(GoogleRoadTest, AReturningAccountWithoutItsDocumentIsRepairedAndStartsTheFirstRun) {
    run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("google-gone", auth->signingKey(), clock.now())));
    run(auth->signOut());
    backendSignsIn("google-gone");
    run(controller->signInWithGoogle(place()));
    EXPECT_EQ(currentScreen(), "FirstTimeUserFlow");
    EXPECT_EQ(userDoc("google-gone").value("onboardingComplete"), QVariant(false));
}

TEST_F(GoogleRoadTest, AFailedDocumentReadAfterTheBrowserSignInTellsAndSignsOut) {
    run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("google-off", auth->signingKey(), clock.now())));
    run(auth->signOut());
    auto store = std::make_shared<qm::test::FailingUserDocs>(
        std::make_shared<qm::platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs"))));
    store->failReads = true;
    Platform::instance().setDocuments(store);
    backendSignsIn("google-off");
    EXPECT_FALSE(run(controller->signInWithGoogle(place())).has_value());
    EXPECT_FALSE(dialogOpen());
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(toasts[0].contains("the store is offline"));
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_EQ(currentScreen(), "WelcomeLoginScreen");
}

TEST_F(GoogleRoadTest, AFailureAfterTheBrowserSignInIsToldInWordsNotAsTheRawError) {
    run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("google-raw", auth->signingKey(), clock.now())));
    run(auth->signOut());
    auto store = std::make_shared<qm::test::FailingUserDocs>(
        std::make_shared<qm::platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs"))));
    store->failReads = true;
    Platform::instance().setDocuments(store);
    struct Case {
        const char *thrown;
        const char *shown;
    };
    const Case cases[] = {
        {"GET http://127.0.0.1:5123/v1/users/google-raw answered 503",
         "The server had a problem. Try again in a moment."},
        {"sqlite3_step failed: {disk I/O error}", "Something went wrong. Try again."},
        {"The store is busy. Try again.", "The store is busy. Try again."},
    };
    for (const Case &c : cases) {
        store->failureText = QString::fromUtf8(c.thrown);
        toasts.clear();
        backendSignsIn("google-raw");
        EXPECT_FALSE(run(controller->signInWithGoogle(place())).has_value());
        EXPECT_EQ(toasts, QStringList{QString::fromUtf8(c.shown)}) << c.thrown;
        EXPECT_FALSE(auth->currentUser().has_value());
    }
}

TEST_F(GoogleRoadTest, ARefusedBrowserTokenIsToldByItsReasonWithoutTheErrorCode) {
    server.route("POST", DeviceAuthLoopback::kStartPath)
        .json(200, QVariantMap{{"device_code", "secret-device-code"}, {"user_code", "QM-4821"}});
    server.route("POST", DeviceAuthLoopback::kPollPath)
        .json(200, QVariantMap{{"status", "authorized"}, {"custom_token", "not-a-token"}, {"uid", "u1"}});
    EXPECT_FALSE(run(controller->signInWithGoogle(place())).has_value());
    EXPECT_EQ(toasts, QStringList{"The custom token cannot be verified."});
    EXPECT_FALSE(dialogOpen());
}

TEST_F(GoogleRoadTest, NoGrantOrAnUnreachableBackendEndsWithSignInCancelledAtOnce) {
    struct Case {
        const char *name;
        std::function<void()> arrange;
    };
    const QList<Case> cases{
        {"the backend has no device sign-in",
         [&] { server.route("POST", DeviceAuthLoopback::kStartPath).respond(404); }},
        {"a grant without a user code",
         [&] {
             server.route("POST", DeviceAuthLoopback::kStartPath).json(200, QVariantMap{{"device_code", "x"}});
         }},
        {"nothing listens", [&] { qputenv(qm::ApiClient::kBaseUrlEnvVar, QByteArrayLiteral("http://127.0.0.1:1")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        c.arrange();
        const qint64 before = clock.elapsedMs();
        EXPECT_FALSE(run(controller->signInWithGoogle(place())).has_value());
        EXPECT_EQ(toasts, QStringList{"Sign-in cancelled"});
        EXPECT_LT(clock.elapsedMs() - before, DeviceAuthLoopback::kRequestTimeoutMs);
        EXPECT_FALSE(dialogOpen());
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_FALSE(auth->currentUser().has_value());
    }
}

TEST_F(GoogleRoadTest, PollingThatNeverAuthorisesGivesUpAfterFourMinutes) {
    server.route("POST", DeviceAuthLoopback::kStartPath)
        .json(200, QVariantMap{{"device_code", "d"}, {"user_code", "U-1"}});
    server.route("POST", DeviceAuthLoopback::kPollPath).json(200, QVariantMap{{"status", "pending"}});
    // A poll every 2 s for 240 s: virtual time moves on soon after each answer. The
    // loader's spinner (a 33 ms animation on the virtual clock) is left out here.
    qm::DialogHost::instance().clearNavigatorPlace(scene.find("dialogLayer"));
    EXPECT_FALSE(run(controller->signInWithGoogle(place()), 10).has_value());
    EXPECT_EQ(toasts, QStringList{"Sign-in cancelled"});
    EXPECT_GE(clock.elapsedMs(), DeviceAuthLoopback::kPollWindowMs);
    EXPECT_FALSE(dialogOpen());
}

namespace {

QCoro::Task<qm::HttpFetchResult> postForm(QNetworkAccessManager *network, QUrl url, QByteArray form) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = network->post(request, form);
    qm::Completer<void> finished;
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(); });
    co_await finished;
    qm::HttpFetchResult out;
    out.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    reply->deleteLater();
    co_return out;
}

QByteArray formOf(const QString &code, const QString &email, const QString &password) {
    QUrlQuery form;
    form.addQueryItem("code", QString::fromUtf8(QUrl::toPercentEncoding(code)));
    form.addQueryItem("email", QString::fromUtf8(QUrl::toPercentEncoding(email)));
    form.addQueryItem("password", QString::fromUtf8(QUrl::toPercentEncoding(password)));
    return form.query(QUrl::FullyEncoded).toUtf8();
}

// "Continue in your browser" on this computer: the embedded backend serves the
// website's sign-in page itself, and the person signs in there with their e-mail and
// password; the program picks the sign-in up from its polls.
class BrowserSignInHereTest : public qm::test::SignInFixture {
protected:
    void SetUp() override {
        qunsetenv(qm::ApiClient::kBaseUrlEnvVar);
        qunsetenv(qm::EnvConfig::kWebsiteUrlEnvVar);
        Platform::instance().setSecureStore(store);
        backend = std::make_unique<qm::platform::EmbeddedBackend>();
        qm::ApiClient::setEmbeddedBaseUrl(backend->baseUrl());
        DesktopGoogleSignIn::setBrowserOpener([this](const QUrl &url) {
            opened << url;
            qm::spawn(person(url));
        });
    }
    void TearDown() override {
        DesktopGoogleSignIn::setBrowserOpener(nullptr);
        qm::ApiClient::setEmbeddedBaseUrl(QString());
        backend.reset();
        qm::platform::DeviceSignInRoutes::resetForTests();
        SignInFixture::TearDown();
    }
    // The person at the page: reads it, mistypes the password once, then signs in.
    QCoro::Task<void> person(QUrl page) {
        auto reading = qm::httpGet(page, 10000);
        const qm::HttpFetchResult shown = co_await std::move(reading);
        pages << QString::fromUtf8(shown.body);
        statuses << shown.statusCode;
        if (shown.statusCode != 200)
            co_return;
        const QString code = QUrlQuery(page).queryItemValue("code");
        const QUrl action(page.adjusted(QUrl::RemoveQuery));
        auto wrong = postForm(&network, action, formOf(code, email, "not-the-password"));
        const qm::HttpFetchResult refused = co_await std::move(wrong);
        pages << QString::fromUtf8(refused.body);
        statuses << refused.statusCode;
        auto right = postForm(&network, action, formOf(code, email, password));
        const qm::HttpFetchResult signedIn = co_await std::move(right);
        pages << QString::fromUtf8(signedIn.body);
        statuses << signedIn.statusCode;
    }

    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    std::unique_ptr<qm::platform::EmbeddedBackend> backend;
    std::shared_ptr<AuthController> controller = AuthController::registered();
    QNetworkAccessManager network;
    const QString email = "ada@example.com";
    const QString password = "a long password";
    QList<QUrl> opened;
    QStringList pages;
    QList<int> statuses;
};

} // namespace

TEST_F(BrowserSignInHereTest, ThePersonSignsInOnTheBackendsOwnPageAndLaterStartsRenewTheSession) {
    const QString uid = verifiedAccount(email, password);
    const auto result = run(controller->signInWithGoogle(place()));
    ASSERT_TRUE(result.has_value()) << toasts.join('\n').toStdString();
    ASSERT_TRUE(auth->currentUser().has_value());
    EXPECT_EQ(auth->currentUser()->uid, uid);
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
    // The page at the backend's own address, with the short code only.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].toString().startsWith(backend->baseUrl() + "/cli-auth?code="))
        << opened[0].toString().toStdString();
    ASSERT_EQ(statuses, (QList<int>{200, 401, 200}));
    EXPECT_TRUE(pages[0].contains("<form method=\"post\" action=\"/cli-auth\">"));
    EXPECT_TRUE(pages[0].contains("id=\"password\""));
    EXPECT_TRUE(pages[1].contains("do not match an account on this computer"));
    EXPECT_TRUE(pages[2].contains("Signed in as ada@example.com"));
    for (const QString &page : pages)
        EXPECT_FALSE(page.contains(password)) << "the password is never shown again";

    // A later start renews the session from the stored refresh token; a revoked one
    // is refused.
    const QString refresh = store->values.value("qm_desktop_refresh_token");
    ASSERT_FALSE(refresh.isEmpty());
    run(auth->signOut());
    ASSERT_TRUE(run(DesktopGoogleSignIn::restoreSession()).has_value());
    EXPECT_EQ(auth->currentUser()->uid, uid);
    run(qm::DesktopSessionStore::revokeAndClear());
    EXPECT_THROW(run(DeviceAuthLoopback::refresh(refresh)), qm::SessionRevoked);
    // The sign-in was picked up once: its code is gone.
    const QUrl again = opened[0];
    EXPECT_EQ(run(qm::httpGet(again, 10000)).statusCode, 404);
}

TEST_F(BrowserSignInHereTest, AWrongPasswordFiveTimesStopsTheSignIn) {
    verifiedAccount(email, password);
    const QString base = backend->baseUrl();
    const qm::HttpFetchResult started = run(postForm(&network, QUrl(base + "/api/v2/auth/device/start"), {}));
    ASSERT_EQ(started.statusCode, 200);
    const QVariantMap grant = qm::json::decodeMap(started.body).value_or(QVariantMap());
    const QString code = grant.value("user_code").toString();
    ASSERT_FALSE(code.isEmpty());
    QList<int> answers;
    for (int i = 0; i < qm::platform::DeviceSignInRoutes::kMaxPasswordTries; ++i)
        answers << run(postForm(&network, QUrl(base + "/cli-auth"), formOf(code, email, "wrong"))).statusCode;
    EXPECT_EQ(answers, (QList<int>{401, 401, 401, 401, 403}));
    // The right password no longer helps, and the program's polls end at once.
    EXPECT_EQ(run(postForm(&network, QUrl(base + "/cli-auth"), formOf(code, email, password))).statusCode, 404);
    EXPECT_EQ(run(postForm(&network, QUrl(base + "/api/v2/auth/device/poll"),
                           qm::json::encode(QVariantMap{{"device_code", grant.value("device_code")}})))
                  .statusCode,
              404);
    // Markup in what comes back is shown as text.
    const qm::HttpFetchResult odd = run(qm::httpGet(QUrl(base + "/cli-auth?code=%3Cb%3E"), 10000));
    EXPECT_EQ(odd.statusCode, 404);
    EXPECT_FALSE(odd.body.contains("<b>"));
}

namespace {

// Waits real time (the browser is a real program), whatever the virtual clock does.
QCoro::Task<void> realPause(int ms) {
    qm::Completer<void> done;
    QTimer::singleShot(ms, [done]() mutable { done.complete(); });
    co_await done;
}

// A headless Chromium of this computer driven over its DevTools protocol: one page,
// told to open an address and to run script in it.
class HeadlessChromium {
public:
    static constexpr const char *kProgram = "/usr/bin/chromium";

    explicit HeadlessChromium(const QString &profile) {
        QStringList arguments{"--headless=new",
                              "--disable-gpu",
                              "--no-first-run",
                              "--no-default-browser-check",
                              "--remote-debugging-port=0",
                              "--user-data-dir=" + profile,
                              "about:blank"};
        if (::geteuid() == 0)
            arguments << "--no-sandbox";
        m_portFile = QDir(profile).filePath("DevToolsActivePort");
        m_process.setProcessEnvironment(qm::platform::childEnvironment());
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QString::fromLatin1(kProgram), arguments);
    }
    ~HeadlessChromium() {
        m_socket.abort();
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // Connects to the browser's page; false when it did not come up within timeoutMs.
    QCoro::Task<bool> connect(int timeoutMs) {
        QElapsedTimer waited;
        waited.start();
        QString socketUrl;
        while (socketUrl.isEmpty() && waited.elapsed() < timeoutMs) {
            co_await realPause(200);
            QFile file(m_portFile);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray port = file.readLine().trimmed();
            if (port.isEmpty())
                continue;
            auto listing = qm::httpGet(QUrl("http://127.0.0.1:" + QString::fromLatin1(port) + "/json/list"), 5000);
            const qm::HttpFetchResult pages = co_await std::move(listing);
            for (const QVariant &page : qm::json::decode(pages.body).value_or(QVariant()).toList())
                if (page.toMap().value("type") == "page")
                    socketUrl = page.toMap().value("webSocketDebuggerUrl").toString();
        }
        if (socketUrl.isEmpty())
            co_return false;
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket, [this](const QString &text) {
            const QVariantMap message = qm::json::decodeMap(text.toUtf8()).value_or(QVariantMap());
            const int id = message.value("id").toInt();
            if (m_waiting.contains(id))
                m_waiting.take(id).complete(message.value("result").toMap());
        });
        qm::Completer<void> open;
        QObject::connect(&m_socket, &QWebSocket::connected, &m_socket, [open]() mutable { open.complete(); });
        m_socket.open(QUrl(socketUrl));
        co_await open;
        co_return true;
    }
    QCoro::Task<QVariantMap> call(QString method, QVariantMap params) {
        const int id = ++m_lastId;
        qm::Completer<QVariantMap> answer;
        m_waiting.insert(id, answer);
        m_socket.sendTextMessage(
            QString::fromUtf8(qm::json::encode(QVariantMap{{"id", id}, {"method", method}, {"params", params}})));
        co_return co_await answer;
    }
    // The value of a script run in the page.
    QCoro::Task<QVariant> evaluate(QString script) {
        auto calling = call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}});
        const QVariantMap result = co_await std::move(calling);
        co_return result.value("result").toMap().value("value");
    }
    // Waits until the script gives a non-empty text; that text, or "" after timeoutMs.
    QCoro::Task<QString> waitFor(QString script, int timeoutMs) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            auto asking = evaluate(script);
            const QVariant answer = co_await std::move(asking);
            const QString value = answer.toString();
            if (!value.isEmpty())
                co_return value;
            co_await realPause(200);
        }
        co_return QString();
    }

private:
    QProcess m_process;
    QString m_portFile;
    QWebSocket m_socket;
    int m_lastId = 0;
    QHash<int, qm::Completer<QVariantMap>> m_waiting;
};

} // namespace

// The same sign-in with the person at a real browser: Chromium opens the page, the
// e-mail and password are typed into its form and it is sent.
TEST_F(BrowserSignInHereTest, InHeadlessChromiumThePersonFillsTheFormAndIsSignedIn) {
    if (!QFileInfo::exists(QString::fromLatin1(HeadlessChromium::kProgram)))
        GTEST_SKIP() << "Chromium is not installed";
    const QString uid = verifiedAccount(email, password);
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    HeadlessChromium chromium(profile.path());
    QString signedInLine;
    DesktopGoogleSignIn::setBrowserOpener([&](const QUrl &url) {
        opened << url;
        qm::spawn([](HeadlessChromium *browser, QUrl page, QString address, QString secret,
                     QString *line) -> QCoro::Task<void> {
            auto connecting = browser->connect(60000);
            const bool connected = co_await std::move(connecting);
            if (!connected)
                co_return;
            auto navigating = browser->call("Page.navigate", {{"url", page.toString()}});
            co_await std::move(navigating);
            auto formShown = browser->waitFor("document.getElementById('password') ? 'yes' : ''", 30000);
            const QString shown = co_await std::move(formShown);
            if (shown.isEmpty())
                co_return;
            // The page as the person sees it.
            auto capturing = browser->call("Page.captureScreenshot", {{"format", "png"}});
            const QVariantMap shot = co_await std::move(capturing);
            QFile png(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/browser-sign-in-page.png");
            if (png.open(QIODevice::WriteOnly))
                png.write(QByteArray::fromBase64(shot.value("data").toByteArray()));
            png.close();
            auto filling = browser->evaluate(
                QStringLiteral("document.getElementById('email').value = %1;"
                               "document.getElementById('password').value = %2;"
                               "document.getElementById('sign-in').click(); 'sent'")
                    .arg(QString::fromUtf8(qm::json::encode(address)), QString::fromUtf8(qm::json::encode(secret))));
            co_await std::move(filling);
            auto answered = browser->waitFor(
                "document.getElementById('signed-in') ? document.getElementById('signed-in').textContent : ''", 30000);
            *line = co_await std::move(answered);
        }(&chromium, url, email, password, &signedInLine));
    });
    // The browser is a real program on a busy computer: time moves on only after a
    // second without events, within the test's own deadline of 200 s.
    awaitOptions.realTimeoutMs = 200000;
    const auto result = run(controller->signInWithGoogle(place()), 1000);
    ASSERT_TRUE(result.has_value()) << toasts.join('\n').toStdString();
    EXPECT_EQ(auth->currentUser()->uid, uid);
    EXPECT_TRUE(signedInLine.startsWith("Signed in as ada@example.com")) << signedInLine.toStdString();
    EXPECT_FALSE(store->values.value("qm_desktop_refresh_token").isEmpty());
}

namespace {

class PhoneRoadTest : public qm::test::SignInFixture {
protected:
    std::shared_ptr<AuthController> controller = AuthController::registered();
};

class PhoneWithoutSmsTest : public qm::test::SignInFixture {
protected:
    PhoneWithoutSmsTest() : SignInFixture(false) {}
    std::shared_ptr<AuthController> controller = AuthController::registered();
};

} // namespace

TEST_F(PhoneRoadTest, ANewNumberGetsItsDocumentAndTheFirstRun) {
    QString verificationId;
    QObject::connect(controller.get(), &AuthController::codeSent,
                     [&](const QString &, const QString &id) { verificationId = id; });
    controller->setPhoneText("+15557654321");
    controller->sendOtp(place());
    ASSERT_TRUE(settle([&] { return !verificationId.isEmpty(); }));
    EXPECT_FALSE(controller->isLoading());

    controller->setOtpText("000000");
    run(controller->enterOTPforPhoneLogin(place(), verificationId));
    EXPECT_EQ(toasts.last(), "Please enter a valid OTP");

    controller->setOtpText(auth->lastMessageTo("+15557654321", "sms")->code);
    run(controller->enterOTPforPhoneLogin(place(), verificationId));
    EXPECT_EQ(currentScreen(), "FirstTimeUserFlow");
    const QVariantMap doc = userDoc(auth->currentUser()->uid);
    EXPECT_EQ(doc.value("mobileNo").toString(), "+15557654321");
    EXPECT_EQ(doc.value("onboardingComplete"), QVariant(false));
    EXPECT_FALSE(controller->isLoading());
}

TEST_F(PhoneRoadTest, NumbersOutsideSevenToFifteenDigitsAreRefusedBeforeAnythingIsSent) {
    for (const char *text : {"", "+123456", "+1234567890123456"}) {
        toasts.clear();
        controller->setPhoneText(text);
        controller->sendOtp(place());
        EXPECT_EQ(toasts, QStringList{"please_enter_a_valid_number"}) << text;
        EXPECT_FALSE(controller->isLoading());
    }
    EXPECT_TRUE(auth->outbox().isEmpty());
}

TEST_F(PhoneRoadTest, AnExistingDocumentWithoutTheOnboardingMarkGetsItAndNothingElse) {
    const QString id = run(auth->verifyPhoneNumber("+15550001111"));
    const QString uid =
        run(auth->signInWithPhoneCredential(id, auth->lastMessageTo("+15550001111", "sms")->code)).user.uid;
    putDoc("users/" + uid, {{"uid", uid}, {"mobileNo", "+15550001111"}, {"Stage", 3}});
    run(controller->storeDataInMobileLogin("+15550001111", uid));
    const QVariantMap doc = userDoc(uid);
    EXPECT_EQ(doc.value("onboardingComplete"), QVariant(false));
    EXPECT_EQ(doc.value("Stage").toInt(), 3);
    EXPECT_EQ(doc.size(), 4);
}

TEST_F(PhoneWithoutSmsTest, OnThisComputerPhoneSignInEndsWithItsOwnMessage) {
    bool sent = false;
    QObject::connect(controller.get(), &AuthController::codeSent, [&] { sent = true; });
    controller->setPhoneText("+15551112222");
    controller->sendOtp(place());
    ASSERT_TRUE(settle([&] { return !controller->isLoading(); }));
    EXPECT_FALSE(sent);
    EXPECT_EQ(toasts, QStringList{"No SMS service reaches phones from this computer. Sign in with your e-mail address "
                                  "instead."});
}
