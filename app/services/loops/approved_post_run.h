#pragma once
// The direct run of an approved post card: the approved post ("post" map of the card's
// agent task) goes out platform by platform through the guarded posting flow, without
// an agent turn. A platform that fails before anything can have gone out is finished
// by a recovery agent told to look for the post first; a WhatsApp Status goes through
// the local helper service. Nothing is ever posted twice: the posting ledger answers a
// platform already made, an unclear ending is never retried or recovered but left for
// the person (its tabs stay open), and a WhatsApp Status that times out counts unclear
// too (it may have gone out).
//
// What it uses of the program comes in through Hooks, so the card runner gives it its
// own (the real ledgers, tabs and agents) and tests give scripted ones.

#include "foundation/ordered_map.h"
#include "foundation/run_context.h"
#include "foundation/values.h"
#include "services/browser/social_post/post_outcomes.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class ApprovedPostRun {
public:
    static constexpr qint64 kWhatsAppWaitMs = 180'000;

    struct Hooks {
        // The guarded post of one platform's request (PostOutcomes::post).
        std::function<QCoro::Task<QVariantMap>(QVariantMap request)> post;
        // The tabs of the request's scope (avatar, avatar id) and closing the new ones.
        std::function<QCoro::Task<QStringList>(QString avatar, QString avatarId)> openTabIds;
        std::function<QCoro::Task<void>(QStringList before, QString avatar, QString avatarId)> closeTabsOpenedSince;
        // Looks on the account; records an unclear ending.
        std::function<QCoro::Task<PostedCheck>(QVariantMap request, QDateTime since)> findPosted;
        std::function<void(QVariantMap request, QDateTime since, QVariantMap failed)> markUnclear;
        // The local helper service (method, parameters, time-out).
        std::function<QCoro::Task<QVariantMap>(QString method, OrderedMap params, qint64 timeoutMs)> invokeLocal;
        // One turn of a recovery agent with the prompt; its answer text (throws when the
        // turn fails).
        std::function<QCoro::Task<QString>(QString prompt)> recoveryTurn;
        // The avatar's BrowserOS profile: listed (false: BrowserOS did not say), the clash
        // message ("" for none) and the profile's name ("" when unknown). May be empty.
        struct Profile {
            bool listed = true;
            QString clash;
            QString name;
        };
        std::function<QCoro::Task<Profile>(QString avatar, QString avatarId)> profileFor;
    };

    struct Outcome {
        QString status; // "completed", "waiting" or "failed"
        QString reason;
        QString error;
        QString reply;
    };

    static QString label(const QString &platform);
    // The person's words for a failed platform.
    static QString plainPostError(const QVariantMap &result);
    // The marks of a technical error text, matched without regard to case.
    static const QRegularExpression &machineError();
    static bool isMachineError(const QString &error);
    // The request of one platform, keys in the posting flow's order.
    static QVariantMap requestFor(const QVariantMap &post, const QString &platform);
    // The instructions of the recovery agent.
    static QString recoveryPrompt(const QVariantMap &request, const QVariantMap &failed, const QString &profileName);

    static QCoro::Task<Outcome> run(QVariantMap post, std::shared_ptr<CancellationToken> cancel, Hooks hooks);
    static QCoro::Task<QVariantMap> postWhatsAppStatus(QString draftId, QVariantMap post, Hooks hooks);
    static QCoro::Task<QVariantMap> recoverPost(QString platform, QVariantMap request, QVariantMap failed,
                                                QDateTime start, Hooks hooks);
    // An outcome that is not clear: the post found on the account, else marked unclear
    // for the person with the note.
    static QCoro::Task<QVariantMap> settleUnknown(QString platform, QVariantMap request, QVariantMap failed,
                                                  QDateTime start, QString note, Hooks hooks);
};

} // namespace qm
