#pragma once
// A POST to the main backend whose JSON body keeps the order of its members: the
// shared client's own post takes a QVariantMap, which sorts them. The headers, the
// time-out (the shared client's, unless given) and the failures are those of
// ApiClient::post.

#include "core/api_client.h"
#include "foundation/ordered_map.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

QCoro::Task<ApiResponse> postInOrder(QString path, OrderedMap body, HeaderMap extraHeaders = {},
                                     std::optional<qint64> timeoutMs = std::nullopt);

} // namespace qm
