#include "services/chat/waiting_phrases.h"

#include "core/api_client.h"
#include "services/chat/host_lookup.h"

#include <QUrl>

namespace qm {

QString WaitingPhrases::backendHost() { return QUrl(ApiClient::baseUrl()).host(); }

QCoro::Task<bool> WaitingPhrases::reachable() {
    const bool ok = co_await HostLookup::resolves(backendHost(), kProbeTimeoutMs);
    co_return ok;
}

} // namespace qm
