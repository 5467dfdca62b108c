#pragma once
// Catches the addresses handed to the browser (QDesktopServices::setUrlHandler), so a
// test sees what would have been opened without a browser starting.

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace qm::test {

class OpenedLinks : public QObject {
    Q_OBJECT
public:
    QStringList urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url.toString(); }
};

} // namespace qm::test
