#pragma once
// The signed-in person's user document users/{uid}, followed live through one shared
// document listener.
//
// watch() gives a watch object whose `snapshot` signal carries the document's data
// on every change (an empty map when the document does not exist); `document` carries
// the same with whether it exists and whether it came from a local cache. However many
// watches there are, the program holds one listener: opened with the first watch, kept
// 120 s after the last one goes (a watch made within that time gets the latest
// document at once), reconnected after an error in 2 s doubling up to 120 s. The
// listener follows the sign-ins: another account signing in moves it to that
// account's document (the old account's listener is closed), and every watch carries
// the document of whoever is signed in at the time, never another account's and
// nothing while nobody is. latestData() is the data the shared listener holds for the
// account signed in now; it opens nothing.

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
    // The account signed in when the watch was made; empty when nobody was.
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
    // Whether the shared listener is open on users/{uid} (tests).
    static bool isListening(const QString &uid);
    // Tests: drops the shared listener and what it held.
    static void forget();
};

} // namespace qm
