#pragma once
// The posting browser: the window in which the person's own posts are made: whether
// it can post here, and closing a window that was left open after a personal post was
// confirmed. Posting itself is PostingFlow (social_post/posting_flow.h).

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class SocialPostBrowser {
public:
    static SocialPostBrowser &instance();

    // Called by the posting routine when it leaves its window open for the person;
    // close closes it once the browser's queued work is done.
    // lane is the browser lane of the window's profile ("post" or "post:<profile>").
    void noteLeftOpen(std::function<QCoro::Task<void>()> close, QString lane = QStringLiteral("post"));
    bool hasWindowLeftOpen() const { return static_cast<bool>(m_close); }
    // The lane of the window left open, so the agent's own browser steps reach it.
    std::optional<QString> leftOpenLane() const { return m_close ? std::optional<QString>(m_lane) : std::nullopt; }

    // Whether the posting browser can post for these platforms on this computer
    // (PostingFlow::canPost): false until a posting browser is installed, so the card
    // runner leaves approved posts to a computer that can.
    static QCoro::Task<bool> canPost(QStringList platformIds);

    // Closes the window left open, if any; completes at once when none is.
    QCoro::Task<void> closeLeftOpen();

private:
    std::function<QCoro::Task<void>()> m_close;
    QString m_lane;
};

} // namespace qm
