#pragma once
// Every message the program prints (qDebug, qWarning, QML warnings...) while it lives,
// for tests that check a view prints nothing.

#include <QStringList>
#include <QtGlobal>

namespace qm::test {

struct PrintedMessages {
    PrintedMessages() { previous = qInstallMessageHandler(&PrintedMessages::keep); }
    ~PrintedMessages() {
        qInstallMessageHandler(previous);
        lines().clear();
    }
    PrintedMessages(const PrintedMessages &) = delete;
    PrintedMessages &operator=(const PrintedMessages &) = delete;
    static void keep(QtMsgType, const QMessageLogContext &, const QString &message) { lines() << message; }
    static QStringList &lines() {
        static QStringList all;
        return all;
    }
    QtMessageHandler previous = nullptr;
};

} // namespace qm::test
