#pragma once
// The people the signed-in person blocked: the set of account ids whose content the
// program hides (lists, comments and chats ask isHidden while they are built), read
// from the main backend at most once per 300 s unless forced, and the block, unblock
// and report calls. The set is only ever replaced as a whole.

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class BlockService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFreshMs = 300'000;
    static constexpr qint64 kListTimeoutMs = 15'000;
    static constexpr qint64 kBlockTimeoutMs = 20'000;

    static BlockService &instance();
    static void resetInstanceForTests();

    // Refreshes the hidden set when forced, never loaded, or loaded 300 s ago or more.
    // Never fails: a refusal or failure keeps the set (and asks again next time).
    QCoro::Task<void> load(bool force = false);
    // The "blocked" entries; throws "blocks <status>" or the network error.
    QCoro::Task<QVariantList> blockedPeople();
    // The blocked account id (added to the hidden set at once), or none when refused.
    // Network failures pass through.
    QCoro::Task<std::optional<QString>> blockAvatar(QString avatarId);
    // False when refused; else the set is reloaded.
    QCoro::Task<bool> unblock(QString accountId);
    QCoro::Task<bool> reportProfile(QString avatarId, QString reason);
    bool isHidden(const std::optional<QString> &accountId) const;
    QSet<QString> hidden() const { return m_hidden; }

    // The report reasons: {"code", "label"} in the order they are offered.
    static QVariantList reportReasons();

Q_SIGNALS:
    void hiddenChanged();

private:
    void takeReply(const QByteArray &body);
    QSet<QString> m_hidden;
    std::optional<qint64> m_loadedAtMs;
};

} // namespace qm
