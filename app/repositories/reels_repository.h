#pragma once
// The short-video feed's repository: registered for the whole process by the
// start-up bindings, deleted at sign-out. It holds no feed players yet; its return
// slot keeps the one player the full-screen video parked on closing, with its
// position and address, until the feed's thumbnail of that video takes it back.

#include "foundation/diagnostics.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace qm {

class ReelsRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ReelsRepository() override { releaseReturned(); }

    int controllerCount() const { return m_controllers; }

    // Disposes every short-video player it holds, the parked one too.
    void disposeAllControllers() {
        log::debug(QStringLiteral("🧹 [ReelsRepository] Disposing all ") + QString::number(m_controllers) +
                   QStringLiteral(" controllers"));
        m_controllers = 0;
        releaseReturned();
    }

    // ---- the return slot ----
    QObject *returnedPlayer() const { return m_returnedPlayer; }
    std::optional<qint64> returnedPosition() const { return m_returnedPosition; }
    std::optional<QString> returnedVideoUrl() const { return m_returnedVideoUrl; }

    // Parks a player (the repository owns it from now on). A player parked before and
    // never taken back is released: nothing else would ever free it.
    void parkReturned(QObject *player, qint64 positionMs, const QString &videoUrl) {
        if (m_returnedPlayer && m_returnedPlayer != player)
            releaseReturned();
        m_returnedPlayer = player;
        if (player)
            player->setParent(this);
        m_returnedPosition = positionMs;
        m_returnedVideoUrl = videoUrl;
    }
    // The parked player when its address is videoUrl, with its position; the slot is
    // emptied in the same step, so a player is taken back once. The caller owns it.
    QObject *takeReturned(const QString &videoUrl, qint64 *positionMs = nullptr) {
        if (!m_returnedPlayer || m_returnedVideoUrl != videoUrl)
            return nullptr;
        QObject *player = m_returnedPlayer;
        if (positionMs)
            *positionMs = m_returnedPosition.value_or(0);
        clearReturned();
        player->setParent(nullptr);
        return player;
    }
    // Empties the slot without releasing (the player's holder keeps it).
    void clearReturned() {
        m_returnedPlayer = nullptr;
        m_returnedPosition.reset();
        m_returnedVideoUrl.reset();
    }
    // Releases the parked player and empties the slot.
    void releaseReturned() {
        if (m_returnedPlayer)
            m_returnedPlayer->deleteLater();
        clearReturned();
    }

private:
    int m_controllers = 0;
    QPointer<QObject> m_returnedPlayer;
    std::optional<qint64> m_returnedPosition;
    std::optional<QString> m_returnedVideoUrl;
};

} // namespace qm
