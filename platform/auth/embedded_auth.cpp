#include "platform/auth/embedded_auth.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/jwt.h"
#include "platform/auth/password_hash.h"
#include "platform/file_write.h"
#include "platform/paths.h"
#include "platform/report/data_report.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>

#include <unistd.h>

namespace qm::platform {

namespace errors = auth_errors;

// Two compiler and library traps shape some lines below:
//  - jobs for qm::runOnWorker are named and moved in, because GCC 12 destroys a
//    temporary argument of a coroutine call inside co_await twice;
//  - members are co_returned as explicit copies, because QCoro 0.8 moves from any
//    non-const lvalue given to co_return.

namespace {

const QString kAccountsFile = QStringLiteral("accounts.json");
const QString kKeyFile = QStringLiteral("signing.key");
const QString kOutboxFile = QStringLiteral("outbox.jsonl");
const QString kProviderPassword = QStringLiteral("password");
const QString kProviderPhone = QStringLiteral("phone");
const QString kProviderCustom = QStringLiteral("custom");
const QString kKindVerifyEmail = QStringLiteral("verifyEmail");
const QString kKindResetPassword = QStringLiteral("resetPassword");
const QString kKindSms = QStringLiteral("sms");
constexpr int kMinPasswordLength = 6;
constexpr int kMaxSessionsPerAccount = 20;
constexpr qint64 kClockSkewSecs = 60;
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

[[noreturn]] void fail(const char *code, const QString &message) {
    throw AuthError(QString::fromLatin1(code), message);
}

QDateTime nowUtc() { return qm::Clock::instance().now().toUTC(); }
qint64 nowSecs() { return qm::Clock::instance().nowMs() / 1000; }

QByteArray sha256(const QString &text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Random text of letters and digits.
QString randomId(int length) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QRandomGenerator *random = QRandomGenerator::system();
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out.append(QLatin1Char(kAlphabet[random->bounded(62)]));
    return out;
}

QString randomDigits(int count) {
    QRandomGenerator *random = QRandomGenerator::system();
    QString out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append(QLatin1Char(static_cast<char>('0' + random->bounded(10))));
    return out;
}

// The stored form of an address (lower case); throws "invalid-email".
QString normalizeEmail(const QString &email) {
    static const QRegularExpression kPattern(QStringLiteral(R"(^[^\s@]+@[^\s@.]+(\.[^\s@.]+)+$)"));
    if (email.isEmpty() || email != email.trimmed() || !kPattern.match(email).hasMatch())
        fail(errors::kInvalidEmail, QStringLiteral("The e-mail address is badly formatted."));
    return email.toLower();
}

// Written, synced and closed before it takes the name; on any failure the file as it
// was stays and the reason is told ("Could not write ...: the disk is full").
void writeFileAtomically(const QString &path, const QByteArray &data) {
    const FileOutcome outcome = writeFileDurably(path, data, kOwnerOnly);
    if (!outcome.ok())
        fail(errors::kInternalError, QStringLiteral("Could not write %1: %2").arg(path, outcome.reason));
}

// "...oobCode=X..." (a whole action link) gives X; anything else is the code itself.
QString actionCodeFrom(const QString &codeOrLink) {
    const QString text = codeOrLink.trimmed();
    const qsizetype query = text.indexOf(QLatin1Char('?'));
    if (query >= 0 && text.contains(QLatin1String("oobCode="))) {
        const QUrlQuery q(text.mid(query + 1));
        return q.queryItemValue(QStringLiteral("oobCode"), QUrl::FullyDecoded);
    }
    return text;
}

} // namespace

QString authActionLink(const QString &mode, const QString &code) {
    return QStringLiteral("quillmere://auth/action?mode=") + mode + QStringLiteral("&oobCode=") +
           QString::fromUtf8(QUrl::toPercentEncoding(code));
}

// ----- Accounts ---------------------------------------------------------------------

struct EmbeddedAuth::Account {
    QString uid;
    QString email;
    bool emailVerified = false;
    QString phoneNumber;
    QString displayName;
    QString photoUrl;
    QDateTime createdAt;
    QDateTime lastSignInAt;
    QStringList providers;
    std::optional<PasswordHash> password;
    QStringList sessionHashes;
    // Pending mail codes: {"kind", "hash", "email", "expiresMs"}.
    QVariantList actionCodes;

    AuthUser toUser() const {
        AuthUser u;
        u.uid = uid;
        u.email = email;
        u.emailVerified = emailVerified;
        u.phoneNumber = phoneNumber;
        u.displayName = displayName;
        u.photoUrl = photoUrl;
        u.creationTime = createdAt;
        u.lastSignInTime = lastSignInAt;
        u.providerIds = providers;
        return u;
    }

    QVariantMap toMap() const {
        QVariantMap m{
            {QStringLiteral("uid"), uid},
            {QStringLiteral("email"), email},
            {QStringLiteral("emailVerified"), emailVerified},
            {QStringLiteral("phoneNumber"), phoneNumber},
            {QStringLiteral("displayName"), displayName},
            {QStringLiteral("photoUrl"), photoUrl},
            {QStringLiteral("createdAt"), qm::isoString(createdAt)},
            {QStringLiteral("lastSignInAt"), lastSignInAt.isValid() ? qm::isoString(lastSignInAt) : QString()},
            {QStringLiteral("providers"), providers},
            {QStringLiteral("sessions"), sessionHashes},
            {QStringLiteral("actionCodes"), actionCodes},
        };
        if (password)
            m.insert(QStringLiteral("password"), password->toMap());
        return m;
    }

    static Account fromMap(const QVariantMap &m) {
        Account a;
        a.uid = qm::readString(m, "uid");
        a.email = qm::readString(m, "email");
        a.emailVerified = qm::readBool(m, "emailVerified");
        a.phoneNumber = qm::readString(m, "phoneNumber");
        a.displayName = qm::readString(m, "displayName");
        a.photoUrl = qm::readString(m, "photoUrl");
        a.createdAt = qm::readDateTime(m, "createdAt").value_or(QDateTime());
        a.lastSignInAt = qm::readDateTime(m, "lastSignInAt").value_or(QDateTime());
        a.providers = qm::readStringList(m, "providers");
        const QVariantMap pw = qm::readMap(m, "password");
        if (!pw.isEmpty())
            a.password = PasswordHash::fromMap(pw);
        a.sessionHashes = qm::readStringList(m, "sessions");
        a.actionCodes = qm::readList(m, "actionCodes");
        return a;
    }
};

namespace {

using Accounts = std::vector<EmbeddedAuth::Account>;

} // namespace

// ----- Messages -------------------------------------------------------------------

QVariantMap AuthMessage::toMap() const {
    return {
        {QStringLiteral("kind"), kind}, {QStringLiteral("recipient"), recipient},
        {QStringLiteral("code"), code}, {QStringLiteral("link"), link},
        {QStringLiteral("text"), text}, {QStringLiteral("sentAt"), qm::isoString(sentAt)},
    };
}

AuthMessage AuthMessage::fromMap(const QVariantMap &map) {
    AuthMessage m;
    m.kind = qm::readString(map, "kind");
    m.recipient = qm::readString(map, "recipient");
    m.code = qm::readString(map, "code");
    m.link = qm::readString(map, "link");
    m.text = qm::readString(map, "text");
    m.sentAt = qm::readDateTime(map, "sentAt").value_or(QDateTime());
    return m;
}

// ----- Service ----------------------------------------------------------------------

EmbeddedAuth::EmbeddedAuth(Options options, QObject *parent) : AuthService(parent), m_options(std::move(options)) {
    m_folder = m_options.folder.isEmpty() ? productLocalDir() + QStringLiteral("/auth") : m_options.folder;
    if (m_options.sessionName.isEmpty())
        m_options.sessionName = QStringLiteral("default");
    m_key = m_options.signingKey;
    // A key file that is there is read at once, so that damage to it is told at start.
    if (m_key.isEmpty() && QFileInfo::exists(signingKeyPath())) {
        try {
            signingKey();
        } catch (const AuthError &e) {
            qm::log::print(qm::log::tagged(QStringLiteral("auth"), e.message()));
        }
    }
    restoreSession();
}

EmbeddedAuth::~EmbeddedAuth() = default;

std::shared_ptr<EmbeddedAuth> EmbeddedAuth::makeNamedInstance(const QString &name) const {
    Options options = m_options;
    options.folder = m_folder;
    options.signingKey = m_key.isEmpty() ? m_options.signingKey : m_key;
    options.sessionName = name;
    return std::make_shared<EmbeddedAuth>(options);
}

void EmbeddedAuth::ensureFolder() const {
    if (!makePrivateFolder(m_folder) || !narrowToOwner(m_folder))
        fail(errors::kInternalError, QStringLiteral("Could not create the folder %1").arg(m_folder));
}

std::vector<EmbeddedAuth::Account> EmbeddedAuth::loadAccounts() const {
    QFile file(m_folder + QLatin1Char('/') + kAccountsFile);
    const FileRead read = readDataFile(file.fileName());
    if (!read.exists)
        return {};
    if (!read.outcome.ok()) {
        // A folder in its place, no permission, a disk that refuses: nothing is known of
        // its bytes, so it is told and kept, never replaced.
        DataReport::instance().report(
            unreadableFile(DataReport::kAccounts, file.fileName(), read.outcome.reason, read.outcome.diskFull()));
        fail(errors::kInternalError,
             QStringLiteral("The accounts file %1 cannot be opened: %2").arg(file.fileName(), read.outcome.reason));
    }
    qm::json::DecodeError error;
    const QByteArray &bytes = read.bytes;
    const auto root = qm::json::decodeMap(bytes, &error);
    QString damage;
    if (!root)
        damage = bytes.isEmpty() ? QStringLiteral("is empty (0 bytes)")
                                 : QStringLiteral("is not valid JSON (%1)").arg(error.message);
    else if (root->value(QStringLiteral("users")).typeId() != QMetaType::QVariantList)
        damage = QStringLiteral("holds no list of accounts");
    if (!damage.isEmpty()) {
        // Never replaced: the accounts are needed to sign in to the person's data. Start-up
        // stops at a screen that says so, and the person decides.
        DamagedFile damaged;
        damaged.kind = QString::fromLatin1(DataReport::kAccounts);
        damaged.file = file.fileName();
        damaged.damage = damage;
        damaged.keptAt = file.fileName();
        damaged.essential = true;
        damaged.setAsideOnStartOver = {file.fileName()};
        damaged.startOverLabel = QStringLiteral("Start over with no accounts");
        DataReport::instance().report(std::move(damaged));
        fail(errors::kInternalError, QStringLiteral("The accounts file %1 is damaged (%2); it was left untouched.")
                                         .arg(file.fileName(), damage));
    }
    std::vector<Account> accounts;
    for (const QVariant &item : qm::readList(*root, "users")) {
        Account a = Account::fromMap(item.toMap());
        if (!a.uid.isEmpty())
            accounts.push_back(std::move(a));
    }
    return accounts;
}

void EmbeddedAuth::saveAccounts(const std::vector<Account> &accounts) const {
    ensureFolder();
    QVariantList users;
    for (const Account &a : accounts)
        users.append(a.toMap());
    const QVariantMap root{{QStringLiteral("version"), qint64(1)}, {QStringLiteral("users"), users}};
    writeFileAtomically(m_folder + QLatin1Char('/') + kAccountsFile, qm::json::encode(root, true));
}

QString EmbeddedAuth::sessionPath() const {
    return m_folder + QStringLiteral("/session-") + m_options.sessionName + QStringLiteral(".json");
}

void EmbeddedAuth::restoreSession() {
    // The accounts file is read once at start, so that damage to it is told even when
    // nobody was signed in.
    try {
        if (QFile::exists(m_folder + QLatin1Char('/') + kAccountsFile))
            loadAccounts();
    } catch (const AuthError &) {
    }
    const FileRead read = readDataFile(sessionPath(), 1024 * 1024);
    if (!read.exists)
        return;
    if (!read.outcome.ok()) {
        // Not a sign-out unseen: the file stays, and the person is told why it cannot
        // be opened.
        qm::log::print(qm::log::tagged(QStringLiteral("auth"), QFileInfo(sessionPath()).fileName() +
                                                                   QStringLiteral(" cannot be opened: ") +
                                                                   read.outcome.reason));
        DataReport::instance().report(
            unreadableFile(DataReport::kSession, sessionPath(), read.outcome.reason, read.outcome.diskFull()));
        return;
    }
    qm::json::DecodeError decodeError;
    const QByteArray &bytes = read.bytes;
    const auto session = qm::json::decodeMap(bytes, &decodeError);
    const QString uid = session ? qm::readString(*session, "uid") : QString();
    const QString refresh = session ? qm::readString(*session, "refreshToken") : QString();
    if (uid.isEmpty() || refresh.isEmpty()) {
        keepDamagedSession(bytes.isEmpty() ? QStringLiteral("is empty (0 bytes)")
                           : !session      ? QStringLiteral("is not valid JSON (%1)").arg(decodeError.message)
                                           : QStringLiteral("names no account"));
        return;
    }
    try {
        const Accounts accounts = loadAccounts();
        const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account &a) { return a.uid == uid; });
        if (!uid.isEmpty() && it != accounts.end() &&
            it->sessionHashes.contains(QString::fromLatin1(sha256(refresh)))) {
            m_user = it->toUser();
            m_refreshToken = refresh;
            m_provider = qm::readString(*session, "provider", kProviderPassword);
            return;
        }
    } catch (const AuthError &e) {
        // A damaged accounts file: stay signed out but keep the session for a later start.
        qm::log::debug(QStringLiteral("auth"), QStringLiteral("session not restored: ") + e.message());
        return;
    }
    qm::log::debug(QStringLiteral("auth"), QStringLiteral("stored session is no longer valid"));
    removeSessionFile();
}

void EmbeddedAuth::writeSession(const QString &uid, const QString &refreshToken, const QString &provider) {
    ensureFolder();
    const QVariantMap session{{QStringLiteral("uid"), uid},
                              {QStringLiteral("refreshToken"), refreshToken},
                              {QStringLiteral("provider"), provider}};
    writeFileAtomically(sessionPath(), qm::json::encode(session));
}

void EmbeddedAuth::removeSessionFile() { QFile::remove(sessionPath()); }

void EmbeddedAuth::keepDamagedSession(const QString &damage) {
    const QString path = sessionPath();
    QString aside = path + QStringLiteral(".corrupt");
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".corrupt-") + QString::number(n);
    const bool kept = QFile::rename(path, aside);
    qm::log::print(
        qm::log::tagged(QStringLiteral("auth"), QFileInfo(path).fileName() + QLatin1Char(' ') + damage +
                                                    (kept ? QStringLiteral("; kept as ") + QFileInfo(aside).fileName()
                                                          : QStringLiteral("; it could not be moved aside")) +
                                                    QStringLiteral("; signed out")));
    DamagedFile damaged;
    damaged.kind = QString::fromLatin1(DataReport::kSession);
    damaged.file = path;
    damaged.damage = damage;
    damaged.keptAt = kept ? aside : path;
    damaged.outcome = QStringLiteral("You were signed out on this computer; sign in again.");
    DataReport::instance().report(std::move(damaged));
}

namespace {

// The key in a key file's bytes (base64 of 32 bytes), empty when they hold none.
QByteArray keyFrom(const QByteArray &bytes) {
    const QByteArray key = QByteArray::fromBase64(bytes.trimmed());
    return key.size() == 32 ? key : QByteArray();
}

struct KeyFile {
    bool exists = false;
    bool readable = false; // opened and read (its bytes may still hold no key)
    QByteArray bytes;
    QByteArray key;
    FileOutcome outcome; // why it could not be read
};

KeyFile readKeyFile(const QString &path) {
    KeyFile out;
    const FileRead read = readDataFile(path, 4096);
    out.exists = read.exists;
    out.outcome = read.outcome;
    if (!out.exists || !read.outcome.ok())
        return out;
    out.readable = true;
    out.bytes = read.bytes;
    out.key = keyFrom(out.bytes);
    return out;
}

// Places bytes at path only when no file is there, through a temporary file that is
// complete and on disk before it takes the name: a key is never seen half written, and
// a key another instance placed first is never overwritten. False when path is taken.
bool placeNewFile(const QString &path, const QByteArray &bytes) {
    bool placed = false;
    const FileOutcome outcome = placeFileDurably(path, bytes, &placed, kOwnerOnly);
    if (!outcome.ok())
        fail(errors::kInternalError, QStringLiteral("Could not write %1: %2").arg(path, outcome.reason));
    return placed;
}

// "<path>.corrupt", or "<path>.corrupt-<n>" when an older damaged copy is there.
QString freeAside(const QString &path) {
    QString aside = path + QStringLiteral(".corrupt");
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".corrupt-") + QString::number(n);
    return aside;
}

} // namespace

QString EmbeddedAuth::signingKeyPath() const { return m_folder + QLatin1Char('/') + kKeyFile; }

QString EmbeddedAuth::signingKeyCopyPath() const { return signingKeyPath() + QStringLiteral(".previous"); }

QByteArray EmbeddedAuth::signingKey() const {
    if (!m_key.isEmpty())
        return m_key;
    const QString path = signingKeyPath();
    const QString copyPath = signingKeyCopyPath();
    KeyFile current = readKeyFile(path);
    if (current.exists && !current.readable) {
        // Permissions or a failing disk: nothing is replaced while the file may still be
        // sound, and the person is told which file and why.
        DataReport::instance().report(
            unreadableFile(DataReport::kSigningKey, path, current.outcome.reason, current.outcome.diskFull()));
        fail(errors::kInternalError,
             QStringLiteral("The token signing key %1 cannot be opened: %2").arg(path, current.outcome.reason));
    }
    if (!current.key.isEmpty()) {
        // An install made before the copy was kept gets it now, and a copy left unlike the
        // key (by an end between the two writes) is made like it again.
        if (readKeyFile(copyPath).key != current.key)
            writeFileAtomically(copyPath, current.bytes);
        m_key = current.key;
        return m_key;
    }
    ensureFolder();
    if (current.exists)
        replaceDamagedKey(current.bytes);
    else
        makeKey();
    current = readKeyFile(path);
    if (current.key.isEmpty())
        fail(errors::kInternalError, QStringLiteral("No token signing key could be made in %1").arg(m_folder));
    m_key = current.key;
    return m_key;
}

void EmbeddedAuth::makeKey() const {
    const QByteArray fresh = randomBytes(32).toBase64() + '\n';
    // The copy goes first: a key file is never without it.
    writeFileAtomically(signingKeyCopyPath(), fresh);
    if (!placeNewFile(signingKeyPath(), fresh)) {
        // Another instance made it first: its key, and its copy.
        const KeyFile theirs = readKeyFile(signingKeyPath());
        if (!theirs.key.isEmpty())
            writeFileAtomically(signingKeyCopyPath(), theirs.bytes);
    }
}

void EmbeddedAuth::replaceDamagedKey(const QByteArray &damagedBytes) const {
    const QString path = signingKeyPath();
    const QString name = QFileInfo(path).fileName();
    const QString damage =
        damagedBytes.trimmed().isEmpty()
            ? QStringLiteral("is empty")
            : QStringLiteral("holds no signing key (%1 bytes that are not one)").arg(damagedBytes.size());
    const QString aside = freeAside(path);
    // The damaged bytes stay, under another name; the key file is then replaced whole.
    if (!QFile::copy(path, aside))
        fail(errors::kInternalError,
             QStringLiteral("The token signing key %1 %2 and could not be kept aside").arg(path, damage));
    QFile::setPermissions(aside, kOwnerOnly);
    QString outcome;
    const KeyFile copy = readKeyFile(signingKeyCopyPath());
    if (!copy.key.isEmpty()) {
        writeFileAtomically(path, copy.bytes);
        outcome = QStringLiteral("It was restored from its copy %1; nothing was lost.")
                      .arg(QFileInfo(signingKeyCopyPath()).fileName());
    } else {
        // Nothing lasting is signed with this key: sign-ins are kept by their own secrets,
        // and what it signed lives an hour at most. A new key ends those tokens only.
        const QByteArray fresh = randomBytes(32).toBase64() + '\n';
        writeFileAtomically(signingKeyCopyPath(), fresh);
        writeFileAtomically(path, fresh);
        outcome = QStringLiteral("Its copy could not be read either, so a new key was made. You stay signed in; a "
                                 "device signed in through this computer in the last hour signs in again.");
    }
    qm::log::print(
        qm::log::tagged(QStringLiteral("auth"), name + QLatin1Char(' ') + damage + QStringLiteral("; kept as ") +
                                                    QFileInfo(aside).fileName() + QStringLiteral(". ") + outcome));
    DamagedFile damaged;
    damaged.kind = QString::fromLatin1(DataReport::kSigningKey);
    damaged.file = path;
    damaged.damage = damage;
    damaged.keptAt = aside;
    damaged.outcome = outcome;
    DataReport::instance().report(std::move(damaged));
}

// ----- Tokens -------------------------------------------------------------------------

QString EmbeddedAuth::mintCustomToken(const QString &uid, const QByteArray &key, const QDateTime &now,
                                      qint64 lifetimeSecs, const QVariantMap &claims) {
    const qint64 iat = now.toMSecsSinceEpoch() / 1000;
    QVariantMap payload{
        {QStringLiteral("iss"), QStringLiteral("embedded-signer@quillmere")},
        {QStringLiteral("sub"), QStringLiteral("embedded-signer@quillmere")},
        {QStringLiteral("aud"),
         QStringLiteral("https://identitytoolkit.googleapis.com/google.identity.identitytoolkit.v1.IdentityToolkit")},
        {QStringLiteral("uid"), uid},
        {QStringLiteral("iat"), iat},
        {QStringLiteral("exp"), iat + lifetimeSecs},
    };
    if (!claims.isEmpty())
        payload.insert(QStringLiteral("claims"), claims);
    return jwt::signHs256(payload, key);
}

QString EmbeddedAuth::idTokenIssuer(const QString &projectId) {
    return QStringLiteral("https://securetoken.google.com/") + projectId;
}

std::optional<QVariantMap> EmbeddedAuth::verifyIdToken(const QString &token, const QByteArray &key,
                                                       const QDateTime &now, const QString &projectId) {
    auto claims = jwt::verifyHs256(token, key);
    if (!claims)
        return std::nullopt;
    const qint64 nowS = now.toMSecsSinceEpoch() / 1000;
    const QString sub = qm::readString(*claims, "sub");
    const auto iat = qm::readOptInt(*claims, {"iat"});
    const auto exp = qm::readOptInt(*claims, {"exp"});
    if (sub.isEmpty() || sub != qm::readString(*claims, "user_id") || !iat || !exp)
        return std::nullopt;
    if (*iat > nowS + kClockSkewSecs || *exp <= nowS || *exp - *iat > kIdTokenLifetimeSecs)
        return std::nullopt;
    // A token of this sign-in for this project, not one made for anything else with the
    // same key (a custom token, another project's token).
    if (projectId.isEmpty() || qm::readString(*claims, "iss") != idTokenIssuer(projectId) ||
        qm::readString(*claims, "aud") != projectId)
        return std::nullopt;
    return claims;
}

QString EmbeddedAuth::mintIdToken(const Account &account) const {
    const qint64 iat = nowSecs();
    QVariantMap claims{
        {QStringLiteral("iss"), idTokenIssuer(m_options.projectId)},
        {QStringLiteral("aud"), m_options.projectId},
        {QStringLiteral("auth_time"),
         account.lastSignInAt.isValid() ? account.lastSignInAt.toMSecsSinceEpoch() / 1000 : iat},
        {QStringLiteral("user_id"), account.uid},
        {QStringLiteral("sub"), account.uid},
        {QStringLiteral("iat"), iat},
        {QStringLiteral("exp"), iat + kIdTokenLifetimeSecs},
        {QStringLiteral("email_verified"), account.emailVerified},
        {QStringLiteral("firebase"),
         QVariantMap{{QStringLiteral("sign_in_provider"), m_provider.isEmpty() ? kProviderPassword : m_provider}}},
    };
    if (!account.email.isEmpty())
        claims.insert(QStringLiteral("email"), account.email);
    if (!account.phoneNumber.isEmpty())
        claims.insert(QStringLiteral("phone_number"), account.phoneNumber);
    if (!account.displayName.isEmpty())
        claims.insert(QStringLiteral("name"), account.displayName);
    if (!account.photoUrl.isEmpty())
        claims.insert(QStringLiteral("picture"), account.photoUrl);
    return jwt::signHs256(claims, signingKey());
}

QCoro::Task<QString> EmbeddedAuth::idToken(bool forceRefresh) {
    if (!m_user)
        co_return QString();
    if (!forceRefresh && !m_cachedToken.isEmpty() && m_cachedTokenExp - nowSecs() > kIdTokenRefreshMarginSecs)
        co_return QString(m_cachedToken);
    const Accounts accounts = loadAccounts();
    const auto it =
        std::find_if(accounts.begin(), accounts.end(), [&](const Account &a) { return a.uid == m_user->uid; });
    if (it == accounts.end() || !it->sessionHashes.contains(QString::fromLatin1(sha256(m_refreshToken)))) {
        endSession(false);
        fail(errors::kUserTokenExpired, QStringLiteral("The session has ended. Sign in again."));
    }
    m_cachedToken = mintIdToken(*it);
    m_cachedTokenExp = nowSecs() + kIdTokenLifetimeSecs;
    co_return QString(m_cachedToken);
}

// ----- Sessions -------------------------------------------------------------------------

AuthResult EmbeddedAuth::beginSession(std::vector<Account> &accounts, Account &account, const QString &provider,
                                      bool isNew) {
    // Signing in again replaces this instance's earlier session.
    if (!m_refreshToken.isEmpty()) {
        const QString oldHash = QString::fromLatin1(sha256(m_refreshToken));
        for (Account &a : accounts)
            a.sessionHashes.removeAll(oldHash);
    }
    const QString refresh = QString::fromLatin1(jwt::base64UrlEncode(randomBytes(32)));
    account.lastSignInAt = nowUtc();
    account.sessionHashes.append(QString::fromLatin1(sha256(refresh)));
    while (account.sessionHashes.size() > kMaxSessionsPerAccount)
        account.sessionHashes.removeFirst();
    const Account signedIn = account; // accounts may be reordered by nobody, but keep a copy
    // The accounts and the session are written together or not at all: a session the
    // disk refused puts the accounts file back as it was (a new account with no session
    // would stay behind unseen, and the next sign-up would find its address taken).
    const QString accountsPath = m_folder + QLatin1Char('/') + kAccountsFile;
    const FileRead before = readDataFile(accountsPath);
    saveAccounts(accounts);
    try {
        writeSession(signedIn.uid, refresh, provider);
    } catch (const AuthError &) {
        const FileOutcome back = !before.exists        ? (QFile::remove(accountsPath), FileOutcome{})
                                 : before.outcome.ok() ? writeFileDurably(accountsPath, before.bytes, kOwnerOnly)
                                                       : before.outcome;
        if (!back.ok())
            qm::log::print(qm::log::tagged(QStringLiteral("auth"),
                                           QStringLiteral("the accounts file could not be put back after the "
                                                          "session was refused: ") +
                                               back.reason));
        throw;
    }

    m_refreshToken = refresh;
    m_provider = provider;
    m_cachedToken = mintIdToken(signedIn);
    m_cachedTokenExp = nowSecs() + kIdTokenLifetimeSecs;
    // The account's id stays out of the log: it names the person across every store.
    qm::log::debug(QStringLiteral("auth"), QStringLiteral("signed in via %1").arg(provider));
    setUser(signedIn.toUser(), true);
    return AuthResult{signedIn.toUser(), isNew, provider};
}

void EmbeddedAuth::endSession(bool revokeStored) {
    if (revokeStored && !m_refreshToken.isEmpty()) {
        try {
            Accounts accounts = loadAccounts();
            const QString hash = QString::fromLatin1(sha256(m_refreshToken));
            for (Account &a : accounts)
                a.sessionHashes.removeAll(hash);
            saveAccounts(accounts);
        } catch (const AuthError &e) {
            // Signing out always succeeds locally; the stale secret is useless without the session file.
            qm::log::debug(QStringLiteral("auth"), QStringLiteral("could not revoke the session: ") + e.message());
        }
    }
    removeSessionFile();
    m_refreshToken.clear();
    m_provider.clear();
    m_cachedToken.clear();
    m_cachedTokenExp = 0;
    if (m_user)
        setUser(std::nullopt, true);
}

void EmbeddedAuth::setUser(const std::optional<AuthUser> &user, bool authStateChange) {
    const bool changed = user != m_user;
    m_user = user;
    if (authStateChange)
        Q_EMIT authStateChanged(m_user);
    if (changed || authStateChange)
        Q_EMIT userChanged(m_user);
}

EmbeddedAuth::Account &EmbeddedAuth::requireCurrent(std::vector<Account> &accounts) {
    if (!m_user)
        fail(errors::kNoCurrentUser, QStringLiteral("Nobody is signed in."));
    const auto it =
        std::find_if(accounts.begin(), accounts.end(), [&](const Account &a) { return a.uid == m_user->uid; });
    if (it == accounts.end()) {
        endSession(false);
        fail(errors::kUserNotFound, QStringLiteral("The signed-in account no longer exists."));
    }
    return *it;
}

// ----- E-mail and password ----------------------------------------------------------------

QCoro::Task<AuthResult> EmbeddedAuth::signInWithEmailAndPassword(QString email, QString password) {
    const QString address = normalizeEmail(email);
    Accounts accounts = loadAccounts();
    auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account &a) { return a.email == address; });
    if (it == accounts.end())
        fail(errors::kUserNotFound, QStringLiteral("No account uses this e-mail address."));
    if (!it->password || password.isEmpty())
        fail(errors::kWrongPassword, QStringLiteral("The password is wrong."));
    const PasswordHash stored = *it->password;
    const QString uid = it->uid;
    auto check = [password, stored] { return verifyPassword(password, stored); };
    const bool matches = co_await qm::runOnWorker(std::move(check));
    if (!matches)
        fail(errors::kWrongPassword, QStringLiteral("The password is wrong."));

    accounts = loadAccounts();
    it = std::find_if(accounts.begin(), accounts.end(), [&](const Account &a) { return a.uid == uid; });
    if (it == accounts.end())
        fail(errors::kUserNotFound, QStringLiteral("No account uses this e-mail address."));
    co_return beginSession(accounts, *it, kProviderPassword, false);
}

QCoro::Task<std::optional<QString>> EmbeddedAuth::checkPassword(QString email, QString password) const {
    QString address;
    bool wellFormed = true;
    try {
        address = normalizeEmail(email.trimmed());
    } catch (const std::exception &) {
        wellFormed = false;
    }
    if (!wellFormed)
        co_return std::nullopt;
    const Accounts accounts = loadAccounts();
    const auto it =
        std::find_if(accounts.begin(), accounts.end(), [&](const Account &a) { return a.email == address; });
    if (it == accounts.end() || !it->password || password.isEmpty())
        co_return std::nullopt;
    const PasswordHash stored = *it->password;
    const QString uid = it->uid;
    auto check = [password, stored] { return verifyPassword(password, stored); };
    const bool matches = co_await qm::runOnWorker(std::move(check));
    co_return matches ? std::optional<QString>(uid) : std::nullopt;
}

QCoro::Task<AuthResult> EmbeddedAuth::createUserWithEmailAndPassword(QString email, QString password) {
    const QString address = normalizeEmail(email);
    if (password.size() < kMinPasswordLength)
        fail(errors::kWeakPassword, QStringLiteral("Password should be at least 6 characters."));
    auto inUse = [&](const Accounts &accounts) {
        return std::any_of(accounts.begin(), accounts.end(), [&](const Account &a) { return a.email == address; });
    };
    if (inUse(loadAccounts()))
        fail(errors::kEmailAlreadyInUse, QStringLiteral("The e-mail address is already in use by another account."));
    const int iterations = m_options.passwordIterations;
    auto job = [password, iterations] { return hashPassword(password, iterations); };
    const PasswordHash hash = co_await qm::runOnWorker(std::move(job));

    Accounts accounts = loadAccounts();
    if (inUse(accounts))
        fail(errors::kEmailAlreadyInUse, QStringLiteral("The e-mail address is already in use by another account."));
    Account account;
    account.uid = randomId(28);
    account.email = address;
    account.createdAt = nowUtc();
    account.providers = {kProviderPassword};
    account.password = hash;
    accounts.push_back(account);
    co_return beginSession(accounts, accounts.back(), kProviderPassword, true);
}

QCoro::Task<AuthUser> EmbeddedAuth::linkWithEmailAndPassword(QString email, QString password) {
    {
        Accounts accounts = loadAccounts();
        const Account &current = requireCurrent(accounts);
        if (current.providers.contains(kProviderPassword))
            fail(errors::kProviderAlreadyLinked, QStringLiteral("The account already has an e-mail and password."));
    }
    const QString address = normalizeEmail(email);
    if (password.size() < kMinPasswordLength)
        fail(errors::kWeakPassword, QStringLiteral("Password should be at least 6 characters."));
    const int iterations = m_options.passwordIterations;
    auto job = [password, iterations] { return hashPassword(password, iterations); };
    const PasswordHash hash = co_await qm::runOnWorker(std::move(job));

    Accounts accounts = loadAccounts();
    Account &account = requireCurrent(accounts);
    if (std::any_of(accounts.begin(), accounts.end(),
                    [&](const Account &a) { return a.email == address && a.uid != account.uid; }))
        fail(errors::kEmailAlreadyInUse, QStringLiteral("The e-mail address is already in use by another account."));
    if (account.providers.contains(kProviderPassword))
        fail(errors::kProviderAlreadyLinked, QStringLiteral("The account already has an e-mail and password."));
    account.email = address;
    account.emailVerified = false;
    account.password = hash;
    account.providers.append(kProviderPassword);
    const AuthUser user = account.toUser();
    saveAccounts(accounts);
    m_cachedToken.clear();
    setUser(user, false);
    co_return user;
}

QString EmbeddedAuth::issueActionCode(Account &account, const QString &kind, qint64 lifetimeMs) {
    const qint64 now = qm::Clock::instance().nowMs();
    QVariantList kept;
    for (const QVariant &c : account.actionCodes)
        if (qm::readInt(c.toMap(), "expiresMs") > now)
            kept.append(c);
    const QString code = randomId(32);
    kept.append(QVariantMap{{QStringLiteral("kind"), kind},
                            {QStringLiteral("hash"), QString::fromLatin1(sha256(code))},
                            {QStringLiteral("email"), account.email},
                            {QStringLiteral("expiresMs"), now + lifetimeMs}});
    account.actionCodes = kept;
    return code;
}

void EmbeddedAuth::checkMessageRate(const QString &recipient) {
    if (m_options.messageIntervalMs <= 0)
        return;
    const auto last = m_lastMessageMs.constFind(recipient);
    if (last != m_lastMessageMs.constEnd() && qm::Clock::instance().nowMs() - *last < m_options.messageIntervalMs)
        fail(errors::kTooManyRequests, QStringLiteral("Too many requests. Try again later."));
}

void EmbeddedAuth::appendToOutbox(const AuthMessage &message) {
    ensureFolder();
    const QString path = m_folder + QLatin1Char('/') + kOutboxFile;
    QFile file(path);
    // A line that did not reach the disk is no message sent: flush and sync are checked.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly))
        fail(errors::kInternalError, QStringLiteral("Could not write the outbox: %1").arg(file.errorString()));
    const QByteArray line = qm::json::encode(message.toMap()) + '\n';
    if (file.write(line) != line.size() || !file.flush() || ::fsync(file.handle()) != 0)
        fail(errors::kInternalError,
             QStringLiteral("Could not write the outbox: %1").arg(fileErrorReason(errno != 0 ? errno : EIO)));
    m_lastMessageMs.insert(message.recipient, qm::Clock::instance().nowMs());
    qm::log::debug(QStringLiteral("auth"), QStringLiteral("%1 message put in the outbox").arg(message.kind));
}

void EmbeddedAuth::dropMessagesTo(const QStringList &recipients) const {
    const QString path = m_folder + QLatin1Char('/') + kOutboxFile;
    QFile file(path);
    if (recipients.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    QByteArray kept;
    bool dropped = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const auto map = qm::json::decodeMap(line.trimmed());
        const QString to = map ? AuthMessage::fromMap(*map).recipient : QString();
        if (!to.isEmpty() && std::any_of(recipients.begin(), recipients.end(),
                                         [&](const QString &r) { return r.compare(to, Qt::CaseInsensitive) == 0; })) {
            dropped = true;
            continue;
        }
        kept += line;
    }
    file.close();
    if (!dropped)
        return;
    if (kept.trimmed().isEmpty())
        QFile::remove(path);
    else
        writeFileAtomically(path, kept);
}

QList<AuthMessage> EmbeddedAuth::outbox() const {
    QList<AuthMessage> messages;
    QFile file(m_folder + QLatin1Char('/') + kOutboxFile);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        if (const auto map = qm::json::decodeMap(line))
            messages.append(AuthMessage::fromMap(*map));
    }
    return messages;
}

std::optional<AuthMessage> EmbeddedAuth::lastMessageTo(const QString &recipient, const QString &kind) const {
    const QList<AuthMessage> messages = outbox();
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        if (it->recipient.compare(recipient, Qt::CaseInsensitive) == 0 && (kind.isEmpty() || it->kind == kind))
            return *it;
    return std::nullopt;
}

std::optional<QString> EmbeddedAuth::locallyDeliveredLink(const QString &recipient, const QString &kind) const {
    const auto message = lastMessageTo(recipient, kind);
    if (!message || message->link.isEmpty())
        return std::nullopt;
    return message->link;
}

QCoro::Task<void> EmbeddedAuth::sendEmailVerification() {
    Accounts accounts = loadAccounts();
    Account &account = requireCurrent(accounts);
    if (account.email.isEmpty())
        fail(errors::kInvalidEmail, QStringLiteral("The account has no e-mail address."));
    checkMessageRate(account.email);
    AuthMessage message;
    message.kind = kKindVerifyEmail;
    message.recipient = account.email;
    message.code = issueActionCode(account, kKindVerifyEmail, kVerifyEmailCodeLifetimeMs);
    message.link = authActionLink(kKindVerifyEmail, message.code);
    message.text = QStringLiteral("Open this link to verify your e-mail address for Quillmere: ") + message.link;
    message.sentAt = nowUtc();
    saveAccounts(accounts);
    appendToOutbox(message);
    co_return;
}

QCoro::Task<void> EmbeddedAuth::sendPasswordResetEmail(QString email) {
    const QString address = normalizeEmail(email);
    Accounts accounts = loadAccounts();
    auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account &a) { return a.email == address; });
    if (it == accounts.end())
        fail(errors::kUserNotFound, QStringLiteral("No account uses this e-mail address."));
    checkMessageRate(address);
    AuthMessage message;
    message.kind = kKindResetPassword;
    message.recipient = address;
    message.code = issueActionCode(*it, kKindResetPassword, kResetCodeLifetimeMs);
    message.link = authActionLink(kKindResetPassword, message.code);
    message.text = QStringLiteral("Open this link to reset your Quillmere password: ") + message.link;
    message.sentAt = nowUtc();
    saveAccounts(accounts);
    appendToOutbox(message);
    co_return;
}

namespace {

// Finds a pending code of kind; gives the account index and the code's index, or
// throws "invalid-action-code" / "expired-action-code" (removing an expired one).
struct FoundCode {
    std::size_t account = 0;
    qsizetype code = 0;
};

std::optional<FoundCode> findActionCode(const Accounts &accounts, const QString &code, const QString &kind) {
    const QString hash = QString::fromLatin1(sha256(code));
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const QVariantList &codes = accounts[i].actionCodes;
        for (qsizetype j = 0; j < codes.size(); ++j) {
            const QVariantMap c = codes[j].toMap();
            if (qm::readString(c, "hash") == hash && qm::readString(c, "kind") == kind)
                return FoundCode{i, j};
        }
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<void> EmbeddedAuth::applyActionCode(QString code) {
    const QString actionCode = actionCodeFrom(code);
    Accounts accounts = loadAccounts();
    const auto found = actionCode.isEmpty() ? std::nullopt : findActionCode(accounts, actionCode, kKindVerifyEmail);
    if (!found)
        fail(errors::kInvalidActionCode, QStringLiteral("The action code is invalid or has already been used."));
    Account &account = accounts[found->account];
    const QVariantMap entry = account.actionCodes.takeAt(found->code).toMap();
    if (qm::readInt(entry, "expiresMs") <= qm::Clock::instance().nowMs()) {
        saveAccounts(accounts);
        fail(errors::kExpiredActionCode, QStringLiteral("The action code has expired."));
    }
    if (qm::readString(entry, "email") != account.email)
        fail(errors::kInvalidActionCode, QStringLiteral("The action code was sent to another address."));
    account.emailVerified = true;
    saveAccounts(accounts);
    co_return;
}

QCoro::Task<void> EmbeddedAuth::confirmPasswordReset(QString code, QString newPassword) {
    const QString actionCode = actionCodeFrom(code);
    if (newPassword.size() < kMinPasswordLength)
        fail(errors::kWeakPassword, QStringLiteral("Password should be at least 6 characters."));
    auto check = [&](Accounts &accounts) -> FoundCode {
        const auto found =
            actionCode.isEmpty() ? std::nullopt : findActionCode(accounts, actionCode, kKindResetPassword);
        if (!found)
            fail(errors::kInvalidActionCode, QStringLiteral("The action code is invalid or has already been used."));
        if (qm::readInt(accounts[found->account].actionCodes[found->code].toMap(), "expiresMs") <=
            qm::Clock::instance().nowMs()) {
            accounts[found->account].actionCodes.removeAt(found->code);
            saveAccounts(accounts);
            fail(errors::kExpiredActionCode, QStringLiteral("The action code has expired."));
        }
        return *found;
    };
    {
        Accounts accounts = loadAccounts();
        check(accounts);
    }
    const int iterations = m_options.passwordIterations;
    auto job = [newPassword, iterations] { return hashPassword(newPassword, iterations); };
    const PasswordHash hash = co_await qm::runOnWorker(std::move(job));
    Accounts accounts = loadAccounts();
    const FoundCode found = check(accounts);
    Account &account = accounts[found.account];
    account.actionCodes.removeAt(found.code);
    account.password = hash;
    if (!account.providers.contains(kProviderPassword))
        account.providers.append(kProviderPassword);
    account.sessionHashes.clear(); // a new password ends every session
    saveAccounts(accounts);
    co_return;
}

// ----- Custom tokens ------------------------------------------------------------------------

QCoro::Task<AuthResult> EmbeddedAuth::signInWithCustomToken(QString token) {
    const auto claims = jwt::verifyHs256(token.trimmed(), signingKey());
    if (!claims)
        fail(errors::kInvalidCustomToken, QStringLiteral("The custom token cannot be verified."));
    const QString uid = qm::readString(*claims, "uid");
    const auto iat = qm::readOptInt(*claims, {"iat"});
    const auto exp = qm::readOptInt(*claims, {"exp"});
    const qint64 now = nowSecs();
    if (uid.isEmpty() || uid.size() > 128 || !iat || !exp || *exp - *iat > kCustomTokenMaxLifetimeSecs ||
        *iat > now + kClockSkewSecs)
        fail(errors::kInvalidCustomToken, QStringLiteral("The custom token is malformed."));
    if (*exp <= now)
        fail(errors::kInvalidCustomToken, QStringLiteral("The custom token has expired."));

    Accounts accounts = loadAccounts();
    auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account &a) { return a.uid == uid; });
    const bool isNew = it == accounts.end();
    if (isNew) {
        const QVariantMap profile = qm::readMap(*claims, "claims");
        Account account;
        account.uid = uid;
        account.createdAt = nowUtc();
        const QString email = qm::readString(profile, "email").toLower();
        const bool emailFree =
            std::none_of(accounts.begin(), accounts.end(), [&](const Account &a) { return a.email == email; });
        if (!email.isEmpty() && emailFree) {
            account.email = email;
            account.emailVerified = qm::readBool(profile, "email_verified");
        }
        account.displayName = qm::readString(profile, "name");
        account.photoUrl = qm::readString(profile, "picture");
        const QString provider = qm::readString(profile, "provider");
        if (!provider.isEmpty() && provider != kProviderPassword && provider != kProviderPhone)
            account.providers.append(provider);
        accounts.push_back(account);
        it = accounts.end() - 1;
    }
    co_return beginSession(accounts, *it, kProviderCustom, isNew);
}

// ----- Phone --------------------------------------------------------------------------------

QCoro::Task<QString> EmbeddedAuth::verifyPhoneNumber(QString phoneNumber) {
    static const QRegularExpression kE164(QStringLiteral(R"(^\+[1-9][0-9]{6,14}$)"));
    const QString number = phoneNumber.trimmed();
    if (!kE164.match(number).hasMatch())
        fail(errors::kInvalidPhoneNumber, QStringLiteral("The phone number is not a valid E.164 number."));
    if (!m_options.deliversSms)
        fail(errors::kAppNotAuthorized, QStringLiteral("No SMS service reaches phones from this computer."));
    checkMessageRate(number);
    const qint64 now = qm::Clock::instance().nowMs();
    for (auto it = m_phoneVerifications.begin(); it != m_phoneVerifications.end();)
        it = it->second.expiresMs <= now ? m_phoneVerifications.erase(it) : std::next(it);

    AuthMessage message;
    message.kind = kKindSms;
    message.recipient = number;
    message.code = randomDigits(6);
    message.text = message.code + QStringLiteral(" is your Quillmere verification code.");
    message.sentAt = nowUtc();
    appendToOutbox(message);

    const QString verificationId = randomId(40);
    m_phoneVerifications[verificationId] = PhoneVerification{number, sha256(message.code), now + kSmsCodeLifetimeMs};
    co_return verificationId;
}

QCoro::Task<AuthResult> EmbeddedAuth::signInWithPhoneCredential(QString verificationId, QString smsCode) {
    const auto found = m_phoneVerifications.find(verificationId);
    if (found == m_phoneVerifications.end())
        fail(errors::kInvalidVerificationId, QStringLiteral("The verification id is not known."));
    if (found->second.expiresMs <= qm::Clock::instance().nowMs()) {
        m_phoneVerifications.erase(found);
        fail(errors::kSessionExpired, QStringLiteral("The SMS code has expired. Send a new one."));
    }
    if (sha256(smsCode.trimmed()) != found->second.codeHash)
        fail(errors::kInvalidVerificationCode, QStringLiteral("The SMS code is not right."));
    const QString number = found->second.phoneNumber;
    m_phoneVerifications.erase(found);

    Accounts accounts = loadAccounts();
    auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account &a) { return a.phoneNumber == number; });
    const bool isNew = it == accounts.end();
    if (isNew) {
        Account account;
        account.uid = randomId(28);
        account.phoneNumber = number;
        account.createdAt = nowUtc();
        account.providers = {kProviderPhone};
        accounts.push_back(account);
        it = accounts.end() - 1;
    }
    co_return beginSession(accounts, *it, kProviderPhone, isNew);
}

// ----- Profile and lifecycle ---------------------------------------------------------------------

QCoro::Task<std::optional<AuthUser>> EmbeddedAuth::reload() {
    if (!m_user)
        co_return std::nullopt;
    Accounts accounts = loadAccounts();
    const Account &account = requireCurrent(accounts);
    if (!account.sessionHashes.contains(QString::fromLatin1(sha256(m_refreshToken)))) {
        endSession(false);
        fail(errors::kUserTokenExpired, QStringLiteral("The session has ended. Sign in again."));
    }
    setUser(account.toUser(), false);
    co_return std::optional<AuthUser>(m_user);
}

QCoro::Task<void> EmbeddedAuth::updateDisplayName(QString displayName) {
    Accounts accounts = loadAccounts();
    Account &account = requireCurrent(accounts);
    account.displayName = displayName;
    saveAccounts(accounts);
    m_cachedToken.clear();
    setUser(account.toUser(), false);
    co_return;
}

QCoro::Task<void> EmbeddedAuth::updatePhotoUrl(QString photoUrl) {
    Accounts accounts = loadAccounts();
    Account &account = requireCurrent(accounts);
    account.photoUrl = photoUrl;
    saveAccounts(accounts);
    m_cachedToken.clear();
    setUser(account.toUser(), false);
    co_return;
}

QCoro::Task<void> EmbeddedAuth::signOut() {
    if (!m_user)
        co_return;
    qm::log::debug(QStringLiteral("auth"), QStringLiteral("signed out"));
    endSession(true);
    co_return;
}

QCoro::Task<void> EmbeddedAuth::deleteUser() {
    Accounts accounts = loadAccounts();
    const Account &current = requireCurrent(accounts);
    const QString uid = current.uid;
    QStringList recipients;
    for (const QString &address : {current.email, current.phoneNumber})
        if (!address.isEmpty())
            recipients.append(address);
    std::erase_if(accounts, [&](const Account &a) { return a.uid == uid; });
    saveAccounts(accounts);
    // The mails and codes sent to the account go with it: the outbox is this computer's
    // stand-in for the person's mailbox, and their address is theirs.
    dropMessagesTo(recipients);
    qm::log::debug(QStringLiteral("auth"), QStringLiteral("account deleted"));
    endSession(false);
    co_return;
}

} // namespace qm::platform
