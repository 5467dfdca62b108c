#pragma once
// Tells the screens that this program wrote an entry of the person's notification
// history (a reminder shown here, in the window or by the desktop's notification
// server). The workspace keeps the Notifications page once it was opened, so without
// this a reminder shown after that first visit would not be in the list it shows.

#include <QObject>

namespace qm {

class NotificationHistoryNotice : public QObject {
    Q_OBJECT
public:
    static NotificationHistoryNotice &instance();
    // An entry was written; listeners load the history again.
    static void tell() { Q_EMIT instance().written(); }

Q_SIGNALS:
    void written();
};

} // namespace qm
