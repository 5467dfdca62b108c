#include "features/cloud/input/remote_typing.h"

#include <QTextBoundaryFinder>

namespace qm {

const RemoteKey &RemoteKey::enter() {
    static const RemoteKey key{QStringLiteral("Enter"), 66, QStringLiteral("Return"),
                               QStringLiteral("keyboard_return")};
    return key;
}

const RemoteKey &RemoteKey::tab() {
    static const RemoteKey key{QStringLiteral("Tab"), 61, QStringLiteral("Tab"), QString()};
    return key;
}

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
    auto press = [&](const RemoteKey &key) {
        flush();
        if (m_actions.key)
            m_actions.key(key);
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
            press(RemoteKey::enter());
            sentBreak = true;
        } else if (cluster == QLatin1String("\t")) {
            press(RemoteKey::tab());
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
