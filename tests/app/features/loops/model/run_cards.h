#pragma once
// Cards with a recorded run for the tests of the run readings: a fixed "now" and run
// times counted back from it.

#include "features/loops/model/loop.h"

#include <QVariantMap>

namespace qm::test::run_cards {

inline const LoopTime kNow = *LoopTime::parse(u"2026-05-01T12:00:00.000Z");

inline QString secondsAgo(qint64 seconds) { return kNow.addSeconds(-seconds).text(); }

// A scheduled card (unless the card's fields say otherwise) carrying the run.
inline Loop cardWithRun(const QVariantMap &run, const QVariantMap &card = {}) {
    QVariantMap data = card;
    data.insert(QStringLiteral("run"), run);
    if (!data.contains(QStringLiteral("state")))
        data.insert(QStringLiteral("state"), QStringLiteral("scheduled"));
    return Loop::fromFirestore(QStringLiteral("lp_0123456789abcdef0123456789abcdef"), data);
}

} // namespace qm::test::run_cards
