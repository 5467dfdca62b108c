#pragma once
// The waiting line under a running agent turn asks this probe whether the main
// backend can be reached at all, to tell a slow answer from being offline.

#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

class WaitingPhrases {
public:
    static constexpr qint64 kProbeTimeoutMs = 3000;

    // The host name of the main backend's address.
    static QString backendHost();

    // True when the backend's host name resolves (first address not empty) within
    // 3 s; false otherwise. Sends no request to the backend.
    static QCoro::Task<bool> reachable();
};

} // namespace qm
