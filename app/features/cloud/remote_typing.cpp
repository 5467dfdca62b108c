#include "features/cloud/remote_typing.h"

#include <QTextBoundaryFinder>

namespace qm {

RemoteTyping::RemoteTyping(Actions actions, QObject *parent) : QObject(parent), m_actions(std::move(actions)) {}

void RemoteTyping::setHostIsMac(bool mac) {
    if (mac == m_hostIsMac)
        return;
    m_hostIsMac = mac;
    Q_EMIT hostIsMacChanged();
}

bool RemoteTyping::emitText(const QString &text) {
    if (m_disposed || text.isEmpty())
        return false;
    bool sentBreak = false;
    QString run;
    auto flush = [&] {
        if (!run.isEmpty() && m_actions.text)
            m_actions.text(run);
        run.clear();
    };
    auto press = [&](int code) {
        flush();
        if (m_actions.key)
            m_actions.key(code);
    };
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        finder.setPosition(start);
        qsizetype end = finder.toNextBoundary();
        if (end < 0)
            end = text.size();
        const QString cluster = text.mid(start, end - start);
        start = end;
        if (cluster == QLatin1String("\n") || cluster == QLatin1String("\r") || cluster == QLatin1String("\r\n")) {
            press(kEnterCode);
            sentBreak = true;
        } else if (cluster == QLatin1String("\t")) {
            press(kTabCode);
        } else {
            run += cluster;
        }
    }
    flush();
    return sentBreak;
}

void RemoteTyping::combination(const QString &combination) {
    if (!m_disposed && m_actions.combination && !combination.isEmpty())
        m_actions.combination(combination);
}

void RemoteTyping::dispose() {
    m_disposed = true;
    m_actions = {};
}

} // namespace qm
