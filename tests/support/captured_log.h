#pragma once
// The program's print() and debug() lines kept for a check while it lives, with debug
// printing on; when it goes, the lines go to standard output again and debug printing is
// as it was. Held in a case's body, it lets go when the body ends however it ends (a
// failed ASSERT, a thrown exception), before the fixture's tear-down prints anything.

#include "foundation/diagnostics.h"

#include <QStringList>

#include <memory>

namespace qm::test {

class CapturedLog {
public:
    CapturedLog() : m_debugWas(log::debugEnabled()) {
        log::setDebugEnabled(true);
        log::setPrintSink([lines = m_lines](const QString &line) { *lines << line; });
    }
    ~CapturedLog() {
        log::setPrintSink({});
        log::setDebugEnabled(m_debugWas);
    }
    CapturedLog(const CapturedLog &) = delete;
    CapturedLog &operator=(const CapturedLog &) = delete;

    QStringList &lines() { return *m_lines; }
    void clear() { m_lines->clear(); }

private:
    std::shared_ptr<QStringList> m_lines = std::make_shared<QStringList>();
    bool m_debugWas = false;
};

} // namespace qm::test
