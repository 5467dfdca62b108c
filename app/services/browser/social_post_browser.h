#pragma once
// The posting browser: the window in which the person's own posts are made. Here so
// far: closing a window that was left open after a personal post was confirmed.

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

class SocialPostBrowser {
public:
    static SocialPostBrowser &instance();

    // Called by the posting routine when it leaves its window open for the person;
    // close closes it once the browser's queued work is done.
    void noteLeftOpen(std::function<QCoro::Task<void>()> close);
    bool hasWindowLeftOpen() const { return static_cast<bool>(m_close); }

    // Closes the window left open, if any; completes at once when none is.
    QCoro::Task<void> closeLeftOpen();

private:
    std::function<QCoro::Task<void>()> m_close;
};

} // namespace qm
