#pragma once
// What the board's who-filter needs of the board that holds the filter: the filter it
// shows the cards through, a way to replace it, and the assignees that have cards on
// the board. The board's controller implements it.

#include "features/loops/model/board/board_filter.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class BoardFilterHost : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using QObject::QObject;

    virtual BoardFilter filter() const = 0;
    // Replaces the filter; `changed` follows when it differs.
    virtual void setFilter(const BoardFilter &filter) = 0;
    // The distinct assignees of the board's cards, as `BoardFilter::agentsWithWork` lists them.
    virtual QStringList agentsWithWork() const = 0;

Q_SIGNALS:
    // The filter or the assignees with work changed.
    void changed();
};

} // namespace qm
