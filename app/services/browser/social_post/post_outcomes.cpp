#include "services/browser/social_post/post_outcomes.h"

#include "common/text/time_text.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "services/browser/social_post/posting_flow.h"
#include "services/local/quillmere_paths.h"
#include "utils/code_points.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>

namespace qm {

namespace {

const QString kDamagedError = QStringLiteral(
    "The record of this post was damaged, so it may already be up. Check the account before posting it.");

QString outcomeNow() { return isoString(Clock::instance().now().toUTC()); }

std::optional<QDateTime> outcomeTime(const QVariant &value) {
    const QString text = stringText(value);
    if (text.isEmpty())
        return std::nullopt;
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

// An unclear entry for a post whose record was lost: it may have gone up at any time.
QVariantMap outcomeDamagedEntry(const QString &key) {
    QString platform = key.mid(key.lastIndexOf(QLatin1Char(':')) + 1);
    if (platform.endsWith(QLatin1String("_story")))
        platform.chop(6);
    return QVariantMap{{QStringLiteral("platform"), platform},
                       {QStringLiteral("account"), QVariant()},
                       {QStringLiteral("since"), isoString(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))},
                       {QStringLiteral("at"), outcomeNow()},
                       {QStringLiteral("step"), QVariant()},
                       {QStringLiteral("error"), kDamagedError}};
}

QVariantMap outcomeFromDamaged(const QStringList &keys, const QString &) {
    QVariantMap entries;
    for (const QString &key : keys) {
        if (key.contains(QLatin1Char(':')))
            entries.insert(key, outcomeDamagedEntry(key));
    }
    return entries;
}

QVariantMap postingFromDamaged(const QStringList &keys, const QString &) {
    QStringList drafts;
    for (const QString &key : keys) {
        if (key.indexOf(QLatin1Char(':')) > 0)
            drafts.append(key);
    }
    if (!drafts.isEmpty()) {
        PostOutcomes::file().change([&drafts](QVariantMap &entries) {
            for (const QString &key : drafts) {
                if (!isMap(entries.value(key)))
                    entries.insert(key, outcomeDamagedEntry(key));
            }
            return true;
        });
    }
    return {};
}

} // namespace

// ---- the posting ledger ----------------------------------------------------------------

QString PostingLedger::folder() {
    const QString path = QDir(QuillmerePaths::privateRoot()).filePath(QStringLiteral("social-post"));
    QDir().mkpath(path);
    return path;
}

QString PostingLedger::path() { return QDir(folder()).filePath(QStringLiteral("posted-ledger.json")); }

LedgerFile PostingLedger::file() { return LedgerFile(path(), postingFromDamaged); }

std::optional<QString> PostingLedger::postedBefore(const QString &draftId, const QString &ledgerKey) {
    if (draftId.isEmpty())
        return std::nullopt;
    const QVariant value = file().read().value(draftId + QLatin1Char(':') + ledgerKey);
    if (!isMap(value))
        return std::nullopt;
    return scalarText(mapOf(value).value(QStringLiteral("url")));
}

void PostingLedger::recordPosted(const QString &draftId, const QString &ledgerKey, const QString &url) {
    if (draftId.isEmpty())
        return;
    file().change([&](QVariantMap &entries) {
        entries.insert(draftId + QLatin1Char(':') + ledgerKey,
                       QVariantMap{{QStringLiteral("url"), url}, {QStringLiteral("at"), outcomeNow()}});
        return true;
    });
}

// ---- keys and names ----------------------------------------------------------------------

PostOutcomes::PostOutcomes() : m_poster(PostingFlow::instance().poster()) {}

PostOutcomes &PostOutcomes::instance() { return StaticService<PostOutcomes>::instance(); }

QString PostOutcomes::path() { return QDir(PostingLedger::folder()).filePath(QStringLiteral("pending-outcomes.json")); }

LedgerFile PostOutcomes::file() { return LedgerFile(path(), outcomeFromDamaged); }

QString PostOutcomes::normalisedCaption(const QString &caption) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString text = caption;
    text.replace(space, QStringLiteral(" "));
    return text.trimmed();
}

QString PostOutcomes::platformKey(const QVariantMap &args) {
    return scalarText(args.value(QStringLiteral("platform"))).trimmed().toLower();
}

QString PostOutcomes::ledgerKey(const QVariantMap &args) {
    QString key = platformKey(args);
    if (scalarText(args.value(QStringLiteral("placement"))) == QLatin1String("story"))
        key += QStringLiteral("_story");
    return key;
}

QString PostOutcomes::keyOf(const QVariantMap &args) {
    const QString platformPart = ledgerKey(args);
    const QString draftId = scalarText(args.value(QStringLiteral("draft_id"))).trimmed();
    if (!draftId.isEmpty())
        return draftId + QLatin1Char(':') + platformPart;
    const QString account = scalarText(args.value(QStringLiteral("account")));
    const QString caption = normalisedCaption(scalarText(args.value(QStringLiteral("caption"))));
    const QByteArray digest =
        QCryptographicHash::hash(account.toUtf8() + '\n' + caption.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("cap:") + QString::fromLatin1(digest.left(16)) + QLatin1Char(':') + platformPart;
}

QString PostOutcomes::platformName(const QString &platform) {
    static const QHash<QString, QString> names{
        {QStringLiteral("x"), QStringLiteral("X")},
        {QStringLiteral("instagram"), QStringLiteral("Instagram")},
        {QStringLiteral("youtube"), QStringLiteral("YouTube")},
        {QStringLiteral("linkedin"), QStringLiteral("LinkedIn")},
        {QStringLiteral("reddit"), QStringLiteral("Reddit")},
        {QStringLiteral("facebook"), QStringLiteral("Facebook")},
        {QStringLiteral("whatsapp"), QStringLiteral("WhatsApp")},
    };
    return names.value(platform, platform);
}

// ---- the outcome ledger ------------------------------------------------------------------

std::optional<PostOutcomes::Pending> PostOutcomes::pending(const QVariantMap &args) {
    const QVariant entry = file().read().value(keyOf(args));
    if (!isMap(entry))
        return std::nullopt;
    const std::optional<QDateTime> since = outcomeTime(mapOf(entry).value(QStringLiteral("since")));
    const std::optional<QDateTime> at = outcomeTime(mapOf(entry).value(QStringLiteral("at")));
    if (!since || !at)
        return std::nullopt;
    return Pending{*since, *at};
}

void PostOutcomes::clear(const QVariantMap &args) {
    const QString key = keyOf(args);
    file().change([&key](QVariantMap &entries) { return entries.remove(key) > 0; });
}

void PostOutcomes::markUnclear(const QVariantMap &args, const QDateTime &since, const QVariantMap &failed) {
    const QString key = keyOf(args);
    file().change([&](QVariantMap &entries) {
        QDateTime start = since.toUTC();
        const QVariant existing = entries.value(key);
        if (isMap(existing)) {
            const std::optional<QDateTime> earlier = outcomeTime(mapOf(existing).value(QStringLiteral("since")));
            if (earlier && *earlier < start)
                start = *earlier;
        }
        entries.insert(key, QVariantMap{{QStringLiteral("platform"), args.value(QStringLiteral("platform"))},
                                        {QStringLiteral("account"), args.value(QStringLiteral("account"))},
                                        {QStringLiteral("since"), isoString(start)},
                                        {QStringLiteral("at"), outcomeNow()},
                                        {QStringLiteral("step"), failed.value(QStringLiteral("step"))},
                                        {QStringLiteral("error"),
                                         firstCodePoints(textForm(failed.value(QStringLiteral("error"))), kErrorCut)}});
        return true;
    });
}

QVariantMap PostOutcomes::already(const QString &platform, const QString &url) {
    QString plain = platform;
    if (plain.endsWith(QLatin1String("_story")))
        plain.chop(6);
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("platform"), plain},
            {QStringLiteral("url"), url},
            {QStringLiteral("alreadyPosted"), true},
            {QStringLiteral("message"), QStringLiteral("already posted: ") + url}};
}

// ---- the guard and the attempt --------------------------------------------------------------

QCoro::Task<std::optional<QVariantMap>> PostOutcomes::guard(QVariantMap args, bool confirmedNotPosted) {
    if (args.value(QStringLiteral("dry_run")) == QVariant(true))
        co_return std::nullopt;
    const QString platform = platformKey(args);
    const QString name = platformName(platform);
    const QString draftId = scalarText(args.value(QStringLiteral("draft_id"))).trimmed();
    if (const std::optional<QString> url = PostingLedger::postedBefore(draftId, ledgerKey(args))) {
        clear(args);
        co_return already(platform, *url);
    }
    const std::optional<Pending> record = pending(args);
    if (!record)
        co_return std::nullopt;

    PostedCheck check;
    if (m_poster.findPosted) {
        try {
            auto looking = m_poster.findPosted(args, record->since);
            check = co_await std::move(looking);
        } catch (...) {
            check = PostedCheck{};
        }
    }
    if (check.url) {
        clear(args);
        co_return already(platform, *check.url);
    }
    if (confirmedNotPosted)
        co_return std::nullopt;
    const qint64 seconds = record->at.secsTo(Clock::instance().now());
    const QString age = *shortAgo(
        seconds, {.justNow = QStringLiteral("a moment ago"), .hours = false, .minuteUnit = QStringLiteral(" min")});
    QVariantMap refused{{QStringLiteral("ok"), false},
                        {QStringLiteral("platform"), platform},
                        {QStringLiteral("refused"), QStringLiteral("unclear_earlier_attempt")},
                        {QStringLiteral("needsUser"), true},
                        {QStringLiteral("mayHavePosted"), true}};
    if (check.checked) {
        if (seconds >= kUnclearHoldSeconds)
            co_return std::nullopt;
        refused.insert(QStringLiteral("error"), QStringLiteral("An earlier try (") + age +
                                                    QStringLiteral(") may still be going up on ") + name +
                                                    QStringLiteral(": it is not on the account yet. Nothing was posted "
                                                                   "now. Check again in a few minutes; do not post it "
                                                                   "twice."));
        co_return refused;
    }
    refused.insert(QStringLiteral("error"),
                   QStringLiteral("An earlier try (") + age + QStringLiteral(") may already have posted this to ") +
                       name +
                       QStringLiteral(", and the account cannot be checked from here. Nothing was posted now. Look at "
                                      "the ") +
                       name + QStringLiteral(" account: if the post is there, it is done."));
    refused.insert(
        QStringLiteral("next"),
        QStringLiteral("Tell the person to look. Only if they say it is NOT there, call again with "
                       "confirmed_not_posted: true (they are asked to approve). Never post it another way."));
    co_return refused;
}

QCoro::Task<QVariantMap> PostOutcomes::attempt(QVariantMap args, PostProgress progress) {
    if (!m_poster.post)
        co_return QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("platform"), platformKey(args)},
                              {QStringLiteral("error"),
                               QStringLiteral("Posting failed: the posting browser is not ready on this computer.")}};
    if (args.value(QStringLiteral("dry_run")) == QVariant(true)) {
        auto rehearsing = m_poster.post(args, progress);
        QVariantMap rehearsed = co_await std::move(rehearsing);
        co_return rehearsed;
    }
    const std::optional<Pending> record = pending(args);
    const QDateTime start = record ? record->since : Clock::instance().now().toUTC();
    auto posting = m_poster.post(args, progress);
    QVariantMap result = co_await std::move(posting);
    if (result.value(QStringLiteral("ok")) == QVariant(true)) {
        if (record)
            clear(args);
        co_return result;
    }
    if (result.value(QStringLiteral("mayHavePosted")) != QVariant(true))
        co_return result;
    markUnclear(args, start, result);
    if (result.value(QStringLiteral("needsUser")) == QVariant(true))
        co_return result;

    const QString platform = platformKey(args);
    const QString name = platformName(platform);
    PostedCheck check;
    if (m_poster.findPosted) {
        try {
            auto looking = m_poster.findPosted(args, start);
            check = co_await std::move(looking);
        } catch (...) {
            check = PostedCheck{};
        }
    }
    if (check.url) {
        clear(args);
        QVariantMap found{{QStringLiteral("ok"), true},
                          {QStringLiteral("platform"), platform},
                          {QStringLiteral("url"), *check.url},
                          {QStringLiteral("checked"), true},
                          {QStringLiteral("message"), QStringLiteral("posted: ") + *check.url +
                                                          QStringLiteral(" (it finished unclearly, then was found on "
                                                                         "the account)")}};
        if (args.contains(QStringLiteral("first_comment")) && !args.value(QStringLiteral("first_comment")).isNull())
            found.insert(QStringLiteral("firstComment"), QStringLiteral("not added: add it under the post"));
        if (result.contains(QStringLiteral("steps")))
            found.insert(QStringLiteral("steps"), result.value(QStringLiteral("steps")));
        co_return found;
    }
    QVariantMap annotated = result;
    annotated.insert(QStringLiteral("checkedAccount"), check.checked);
    QString error = textForm(result.value(QStringLiteral("error"))) + QStringLiteral(" It may already be posted");
    if (check.checked)
        error += QStringLiteral(" (not on the account yet)");
    error +=
        QStringLiteral(": check the ") + name + QStringLiteral(" account before trying again; do not post it twice.");
    annotated.insert(QStringLiteral("error"), error);
    co_return annotated;
}

QCoro::Task<QVariantMap> PostOutcomes::post(QVariantMap args) {
    auto guarding = guard(args, false);
    const std::optional<QVariantMap> held = co_await std::move(guarding);
    if (held)
        co_return QVariantMap(*held);
    auto attempting = attempt(args, PostProgress());
    QVariantMap result = co_await std::move(attempting);
    co_return result;
}

} // namespace qm
