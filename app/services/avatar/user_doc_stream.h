#pragma once
// The signed-in person's user document users/{uid}, followed live.
//
// watch() gives a watch object whose `snapshot` signal carries the document's data
// on every change (an empty map when the document does not exist). latestData() is
// the data last received by any watch, when it belongs to the account signed in now.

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
    // Starts following users/{uid} of the account signed in now.
    static std::unique_ptr<UserDocWatch> watch();
    // The latest data received for the account signed in now, or none.
    static std::optional<QVariantMap> latestData();
    // Tests and sign-out: forgets the latest data.
    static void forget();
};

} // namespace qm
