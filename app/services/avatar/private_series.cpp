#include "services/avatar/private_series.h"

namespace qm {

QCoro::Task<bool> openSeriesIfPrivate(QString collection, QString id) {
    Q_UNUSED(collection);
    Q_UNUSED(id);
    co_return false;
}

} // namespace qm
