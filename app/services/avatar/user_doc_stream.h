#pragma once
// The signed-in person's user document users/{uid}, followed live through one shared
// document listener.
//
// watch() gives a watch object whose `snapshot` signal carries the document's data
// on every change (an empty map when the document does not exist); `document` carries
// the same with whether it exists and whether it came from a local cache. However many
// watches there are, the program holds one listener per account: opened with the
// first watch, kept 120 s after the last one goes (a watch made within that time gets
// the latest document at once), reconnected after an error in 2 s doubling up to
// 120 s. A watch only ever sees the document of the account it was made for, and
// nothing once another account is signed in. latestData() is the data the shared
// listener holds for the account signed in now; it opens nothing.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace qm {

class UserDocWatch : public QObject {
    Q_OBJECT
public:
    ~UserDocWatch() override;
    // The uid the watch follows; empty when nobody was signed in (it then never fires).
    const QString &uid() const { return m_uid; }

Q_SIGNALS:
    void snapshot(const QVariantMap &data);
    void document(const QVariantMap &data, bool exists, bool fromCache);
    void failed(const QString &message);

private:
    friend class UserDocStream;
    UserDocWatch() = default;
    QString m_uid;
    struct Listener;
    std::unique_ptr<Listener> m_listener;
};

class UserDocStream {
public:
    static constexpr qint64 kGraceMs = 120'000;

    // Starts following users/{uid} of the account signed in now.
    static std::unique_ptr<UserDocWatch> watch();
    // The latest data held for the account signed in now, or none.
    static std::optional<QVariantMap> latestData();
    // Whether the shared listener of uid is open (tests).
    static bool isListening(const QString &uid);
    // Tests and sign-out: drops every shared listener and what it held.
    static void forget();
};

} // namespace qm
