#pragma once
// The state behind the connections page's e-mail forwarding card: the person's
// forwarding address from the backend (/api/v1/asks/email/...), its state as the
// backend reports it, the provider guides, the waiting and known senders, and the
// person's actions (get an address, a new one, turn off, allow or ignore a sender,
// block or unblock one) one at a time; polled every 5 s while a confirmation is under
// way, else every 30 s. Every call has 30 s. A confirmation link opens only when it is
// an https address of Yahoo's own domains.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

class Timer;

// A failed call, with the message for the person.
class EmailForwardError : public std::runtime_error {
public:
    explicit EmailForwardError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

struct EmailForwardHooks {
    struct Reply {
        int status = 0;
        QByteArray body;
    };
    // A call to "/api/v1/asks/" + subPath; throws when the backend cannot be reached.
    std::function<QCoro::Task<Reply>(QByteArray method, QString subPath, std::optional<QVariantMap> body)> call;
    std::function<std::optional<QString>()> storedProvider;
    std::function<void(const QString &key)> storeProvider;
    std::function<bool(const QString &text)> copy;
    std::function<void(const QUrl &url)> openUrl;

    static EmailForwardHooks defaults();
};

class EmailForwardCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the connections page")

    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(QString actionError READ actionError NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(bool working READ isWorking NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString confirmLinkText READ confirmLinkText NOTIFY changed)
    Q_PROPERTY(int caughtCount READ caughtCount NOTIFY changed)
    Q_PROPERTY(QStringList pendingSenders READ pending NOTIFY changed)
    Q_PROPERTY(QVariantList knownSenders READ senders NOTIFY changed)
    Q_PROPERTY(QVariantMap pillInfo READ pill NOTIFY changed)
    Q_PROPERTY(QString provider READ provider NOTIFY changed)
    Q_PROPERTY(QString copiedKey READ copiedKey NOTIFY changed)
    // {"needsComputer", "steps", "buttonLabel", "buttonUrl", "buttonStep", "caveat"}.
    Q_PROPERTY(QVariantMap guide READ guide NOTIFY changed)
    // Each {"key", "label"}, in the chips' order.
    Q_PROPERTY(QVariantList providers READ providers CONSTANT)

public:
    static constexpr qint64 kTimeoutMs = 30'000;
    static constexpr qint64 kConfirmPollMs = 5000;
    static constexpr qint64 kPollMs = 30'000;
    static constexpr qint64 kCopiedMs = 1800;
    static constexpr const char *kProviderKey = "qm_email_forward_provider";
    static constexpr const char *kUnreachable = "Couldn't reach Quillmere. Check your connection and try again.";
    static constexpr const char *kSignIn = "Sign in to set up email forwarding.";
    static constexpr const char *kWentWrong = "Something went wrong. Please try again.";
    static constexpr const char *kLoadFailed = "Could not load email forwarding.";

    explicit EmailForwardCardModel(EmailForwardHooks hooks = EmailForwardHooks::defaults(), QObject *parent = nullptr);
    ~EmailForwardCardModel() override;

    // The message of a call's answer that failed (status and body), by the card's rules.
    static QString failureMessage(int status, const QByteArray &body);
    // Whether a confirmation link may be opened: https and one of Yahoo's domains.
    static bool isYahooLink(const QString &link);
    static const QStringList &providerKeys();

    // Reading the status object.
    QString address() const;
    QString state() const;
    bool isWorking() const;
    QString code() const;
    std::optional<QUrl> confirmLink() const;
    qint64 caught() const;
    QStringList pending() const;
    QVariantList senders() const;
    // The pill: {"text", "colour"} with colour "amber", "cyan", "green" or "muted".
    QVariantMap pill() const;
    QString confirmLinkText() const { return confirmLink() ? confirmLink()->toString() : QString(); }
    int caughtCount() const { return int(caught()); }
    QVariantMap guide() const;
    static QVariantList providers();
    // The poll's next wait for the state now.
    qint64 pollInterval() const;

    QString provider() const { return m_provider; }
    bool loading() const { return m_loading; }
    QString loadError() const { return m_loadError; }
    QString actionError() const { return m_actionError; }
    bool busy() const { return m_busy; }
    QString copiedKey() const { return m_copiedKey; }
    QVariantMap status() const { return m_status; }

    // When the card is first shown: the stored provider, the first load, then the poll.
    Q_INVOKABLE void start();
    Q_INVOKABLE void close();
    // The view's buttons (confirmations already given where the card asks).
    Q_INVOKABLE void press(const QString &action, const QString &sender = {}, bool value = false);
    QCoro::Task<void> load(bool quiet = false);
    Q_INVOKABLE void pickProvider(const QString &key);
    Q_INVOKABLE void copy(const QString &text, const QString &key);
    Q_INVOKABLE void open(const QString &address);

    // The person's actions, one at a time (after the person confirmed where asked).
    QCoro::Task<void> getAddress();
    QCoro::Task<void> rotate();
    QCoro::Task<void> turnOff();
    QCoro::Task<void> block(QString sender, bool blocked);
    QCoro::Task<void> decide(QString sender, bool allow);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<std::optional<QVariant>> call(QByteArray method, QString subPath,
                                              std::optional<QVariantMap> body = std::nullopt);
    void absorb(const std::optional<QVariant> &answer);
    void schedule();
    QCoro::Task<void> poll();
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> startLoad();

    EmailForwardHooks m_hooks;
    QVariantMap m_status;
    bool m_loading = true;
    QString m_loadError;
    QString m_actionError;
    bool m_busy = false;
    QString m_provider = QStringLiteral("gmail");
    QString m_copiedKey;
    bool m_closed = false;
    Timer *m_pollTimer;
    Timer *m_copiedTimer;
};

} // namespace qm
