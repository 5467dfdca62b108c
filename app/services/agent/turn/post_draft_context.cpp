#include "services/agent/turn/post_draft_context.h"
#include "models/agent/search_agent_stream_readers.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "models/agent/post_draft_card.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <exception>
#include <memory>
#include <optional>

namespace qm {

namespace {

struct Gathering {
    Completer<bool> done; // true: every read answered; false: a failure or the time limit
    QList<std::optional<QVariantMap>> drafts;
    int pending = 0;
};

QCoro::Task<void> readOne(platform::DocumentReference ref, std::shared_ptr<Gathering> gathering, int index) {
    try {
        auto reading = platform::Platform::instance().documents().get(ref);
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        if (snapshot.exists)
            gathering->drafts[index] = snapshot.data;
        if (--gathering->pending == 0)
            gathering->done.complete(true);
    } catch (const std::exception &e) {
        log::devLog(QString::fromUtf8("post_drafts"), QString::fromUtf8("read failed: ") + QString::fromUtf8(e.what()));
        gathering->done.complete(false);
    }
}

QStringList textsOf(const QVariantList &list) {
    QStringList out;
    for (const QVariant &item : list)
        out.append(scalarText(item));
    return out;
}

} // namespace

QString PostDraftContext::stateWord(const QString &status) {
    const QString state = PostDraftCard::recordState(status);
    if (state == QLatin1String("posted"))
        return QStringLiteral("Posted");
    if (state == QLatin1String("scheduled"))
        return QStringLiteral("Scheduled");
    if (state == QLatin1String("approval"))
        return QStringLiteral("Waiting for approval");
    if (state == QLatin1String("posting"))
        return QStringLiteral("Posting\u2026");
    if (state == QLatin1String("partial"))
        return QStringLiteral("Partly posted");
    if (state == QLatin1String("failed"))
        return QStringLiteral("Not posted");
    return QStringLiteral("Draft");
}

QString PostDraftContext::render(const QString &draftId, const QVariantMap &draft) {
    std::optional<QStringList> platforms;
    QVariant missing = draft.value(QStringLiteral("missingPlatforms"));
    if (!draft.contains(QStringLiteral("missingPlatforms")))
        missing = draft.value(QStringLiteral("missing_platforms"));
    if (missing.typeId() == QMetaType::QVariantList && !missing.toList().isEmpty())
        platforms = textsOf(missing.toList());
    else if (draft.value(QStringLiteral("platforms")).typeId() == QMetaType::QVariantList)
        platforms = textsOf(draft.value(QStringLiteral("platforms")).toList());
    const QString label = platforms ? PostDraftCard::platformLabel(*platforms) : QString();

    const QString word = stateWord(scalarText(draft.value(QStringLiteral("status"))));

    QString text = PostDraftCard::textOf(draft).trimmed();
    if (text.size() > kMaxTextChars)
        text = text.left(kMaxTextChars) + QStringLiteral("\u2026");
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line.prepend(QStringLiteral("  "));

    return QStringLiteral("- draft_id: ") + draftId + QStringLiteral(" \u00b7 ") +
           (label.isEmpty() ? QStringLiteral("Post") : label) + QStringLiteral(" \u00b7 ") + word + QLatin1Char('\n') +
           lines.join(QLatin1Char('\n'));
}

QCoro::Task<QString> PostDraftContext::build(QStringList draftIds) {
    QStringList chosen;
    for (const QString &id : draftIds) {
        if (chosen.size() >= kMaxDrafts)
            break;
        if (!id.trimmed().isEmpty())
            chosen.append(id);
    }
    if (chosen.isEmpty())
        co_return QString();

    QString uid;
    try {
        const auto user = platform::Platform::instance().auth().currentUser();
        if (user)
            uid = user->uid;
    } catch (const std::exception &) {
        uid.clear();
    }
    if (uid.isEmpty())
        co_return QString();

    auto gathering = std::make_shared<Gathering>();
    QList<std::optional<platform::DocumentReference>> refs;
    try {
        const auto drafts = platform::DocumentStore::collection(QString::fromUtf8("users/") + uid +
                                                                QString::fromUtf8("/social_post_drafts"));
        for (const QString &id : chosen) {
            // An id is one document of the drafts, never a path into other data.
            if (id.contains(QLatin1Char('/')))
                refs.append(std::nullopt);
            else
                refs.append(drafts.doc(id));
        }
    } catch (const std::exception &) {
        co_return QString();
    }
    for (int i = 0; i < refs.size(); ++i)
        gathering->drafts.append(std::nullopt);
    for (const auto &ref : refs) {
        if (ref)
            ++gathering->pending;
    }
    if (gathering->pending == 0)
        co_return QString();

    auto &clock = Clock::instance();
    const Clock::TimerId limit = clock.schedule(kReadLimitMs, [gathering] { gathering->done.complete(false); });
    for (int i = 0; i < refs.size(); ++i) {
        if (refs.at(i))
            spawn(readOne(*refs.at(i), gathering, i));
    }
    const Completer<bool> finished = gathering->done;
    const bool complete = co_await finished;
    Clock::instance().cancel(limit);
    if (!complete)
        co_return QString();

    QStringList rendered;
    for (int i = 0; i < chosen.size(); ++i) {
        if (gathering->drafts.at(i))
            rendered.append(render(chosen.at(i), *gathering->drafts.at(i)));
    }
    if (rendered.isEmpty())
        co_return QString();
    co_return QString::fromUtf8(kHeading) + rendered.join(QLatin1Char('\n'));
}

} // namespace qm
