#pragma once
// One yes-or-no question put to the person at a time: asking again answers the question
// still waiting "no", and an answer reaches only the question it was given for.

#include "foundation/async.h"

#include <memory>

namespace qm {

class PendingAnswer {
public:
    // The answer to await; an earlier question still waiting is answered false first.
    std::shared_ptr<Completer<bool>> ask() {
        answer(false);
        m_wait = std::make_shared<Completer<bool>>();
        return m_wait;
    }
    // Answers the waiting question, if any.
    void answer(bool yes) {
        if (!m_wait || m_wait->isCompleted())
            return;
        const std::shared_ptr<Completer<bool>> wait = std::move(m_wait);
        m_wait.reset();
        wait->complete(yes);
    }

private:
    std::shared_ptr<Completer<bool>> m_wait;
};

} // namespace qm
