#pragma once
// Keeping a social post from going out twice. Two ledgers in the "social-post" folder of
// the product folder:
//
// - the posting ledger (`posted-ledger.json`): which draft went out where, key the draft
//   id, ":" and the ledger key (the routine key, "instagram_story" for instance, or
//   "whatsapp_status"), value {"url", "at"};
// - the outcome ledger (`pending-outcomes.json`): every unclear ending of a post (one
//   that failed at or after its "submit" step, so it may have gone up), key `keyOf`,
//   value {"platform", "account", "since", "at", "step", "error"}.
//
// Before a post goes out the guard answers from the posting ledger, then from an unclear
// entry: the account is checked first; a post not found there is refused
// ("unclear_earlier_attempt") for 600 s after the unclear ending, or until the person
// confirms when the account cannot be checked. A post that may have gone up is never
// retried here. Dry runs are neither guarded nor recorded.
//
// Both ledgers are LedgerFiles (one read-modify-write at a time, replaced atomically). A
// damaged posting ledger makes each draft still legible in it unclear, and a damaged
// outcome ledger keeps each legible key as an unclear entry: a lost record never reads
// as "not posted".
//
// The browser work is the poster's (`Poster`): `post` runs the posting flow, `findPosted`
// looks on the account. Tests and the wiring set it; without it a post fails with
// "Posting failed: the posting browser is not ready on this computer."

#include "services/browser/social_post/ledger_file.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

using PostProgress = std::function<void(const QVariantMap &report)>;

// What a look on the account found: whether it could be looked at, and the post's
// address when it is there.
struct PostedCheck {
    bool checked = false;
    std::optional<QString> url;
};

class PostingLedger {
public:
    // "social-post" in the private data folder (made).
    static QString folder();
    static QString path();
    static LedgerFile file();

    // The recorded address of the draft under the key; none for an empty draft id or no
    // record (a record without an address gives the empty text).
    static std::optional<QString> postedBefore(const QString &draftId, const QString &ledgerKey);
    // Records the post; an empty draft id records nothing. Throws when it cannot write.
    static void recordPosted(const QString &draftId, const QString &ledgerKey, const QString &url);
};

class PostOutcomes {
public:
    static constexpr qint64 kUnclearHoldSeconds = 600;
    static constexpr int kErrorCut = 300;

    struct Poster {
        std::function<QCoro::Task<QVariantMap>(QVariantMap args, PostProgress progress)> post;
        std::function<QCoro::Task<PostedCheck>(QVariantMap args, QDateTime since)> findPosted;
    };

    // The poster is the posting flow unless set otherwise.
    PostOutcomes();
    static PostOutcomes &instance();
    void setPoster(Poster poster) { m_poster = std::move(poster); }
    const Poster &poster() const { return m_poster; }

    static QString path();
    static LedgerFile file();

    // The outcome key of a post: the draft id and the platform part, else "cap:", 16 hex
    // of SHA-1(account, line feed, the caption with white space made single) and it.
    static QString keyOf(const QVariantMap &args);
    // "x" -> "X", "youtube" -> "YouTube", ...; any other key stands for itself.
    static QString platformName(const QString &platform);
    // The platform key, lower-cased and trimmed, and with "_story" for a story post.
    static QString platformKey(const QVariantMap &args);
    static QString ledgerKey(const QVariantMap &args);
    static QString normalisedCaption(const QString &caption);

    // Null when the post may go out now, else the result to hand back instead.
    QCoro::Task<std::optional<QVariantMap>> guard(QVariantMap args, bool confirmedNotPosted = false);
    // Posts through the poster and keeps the outcome ledger.
    QCoro::Task<QVariantMap> attempt(QVariantMap args, PostProgress progress = {});
    // guard (not confirmed), then attempt: the post of a caller whose approval is given.
    QCoro::Task<QVariantMap> post(QVariantMap args);
    // Records (or updates) the unclear entry of the post; `since` never moves later.
    // Throws when the ledger cannot be written.
    void markUnclear(const QVariantMap &args, const QDateTime &since, const QVariantMap &failed);

    // The entry's (since, at), or none (also for an entry whose times do not read).
    struct Pending {
        QDateTime since;
        QDateTime at;
    };
    static std::optional<Pending> pending(const QVariantMap &args);
    static void clear(const QVariantMap &args);

private:
    static QVariantMap already(const QString &platform, const QString &url);

    Poster m_poster;
};

} // namespace qm
