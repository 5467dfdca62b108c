// The media library page's detail pane: the selected asset's facts and tags, the
// cloud library (add, share, stop sharing), showing it in the folder, copying its
// path and removing it from the library (optionally with its file).

#include "desktop/views/media_library/media_library_page.h"

#include "core/failure_words.h"
#include "core/screen_requests.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/local/local_service.h"
#include "services/theme/app_theme_service.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

namespace qm {

namespace {

std::optional<MediaLibraryPage::PaneHooks> &testPane() {
    static std::optional<MediaLibraryPage::PaneHooks> hooks;
    return hooks;
}

QVariantMap detailFact(const char *label, const QString &value) {
    return {{QStringLiteral("label"), QString::fromLatin1(label)}, {QStringLiteral("value"), value}};
}

QString datePart(const QString &text) { return text.section(QLatin1Char('T'), 0, 0); }

} // namespace

MediaLibraryPage::PaneHooks paneHooks() {
    if (testPane())
        return *testPane();
    return MediaLibraryPage::defaultPaneHooks();
}

MediaLibraryPage::PaneHooks MediaLibraryPage::defaultPaneHooks() {
    MediaLibraryPage::PaneHooks h;
    h.idToken = []() -> QCoro::Task<QString> {
        auto asking = platform::Platform::instance().auth().idToken();
        const QString token = co_await std::move(asking);
        co_return token;
    };
    // A notice for 4 s; an error in the theme's error colour for 8 s. A short notice: 2 s.
    h.say = [](const QString &text, bool error) {
        const QColor errorColour = AppThemeService::instance()
                                       .themeData()
                                       .value(QStringLiteral("colorScheme"))
                                       .toMap()
                                       .value(QStringLiteral("error"))
                                       .value<QColor>();
        screens::showSnackbar(text, QString(), error ? errorColour : QColor(), error ? 8000 : 4000);
    };
    h.toast = [](const QString &text) { screens::showSnackbar(text, QString(), QColor(), 2000); };
    h.copy = [](const QString &text) {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::clipboard()->setText(text);
    };
    return h;
}

void MediaLibraryPage::setPaneHooksForTests(std::optional<PaneHooks> hooks) { testPane() = std::move(hooks); }

void MediaLibraryPage::say(const QString &text, bool error) {
    if (m_pane.say)
        m_pane.say(text, error);
}

QVariantMap MediaLibraryPage::detail() const {
    if (!m_selected)
        return {};
    const LocalAsset &a = *m_selected;
    const bool video =
        a.kind.startsWith(QLatin1String("visual-video")) || a.kind.startsWith(QLatin1String("visual-vfx"));
    const bool audio = a.kind.startsWith(QLatin1String("audio"));
    QVariantList facts{detailFact("Size", fmtBytes(a.bytes))};
    if (a.durationSec)
        facts << detailFact("Duration", fmtDuration(*a.durationSec));
    if (a.width && a.height)
        facts << detailFact("Resolution", QString::number(*a.width) + QStringLiteral("×") + QString::number(*a.height));
    if (a.orientation)
        facts << detailFact("Orientation", *a.orientation);
    if (a.capturedAt)
        facts << detailFact("Taken", datePart(*a.capturedAt));
    else if (a.dateForSort)
        facts << detailFact("Date", datePart(*a.dateForSort) + QStringLiteral(" (approximate)"));
    if (a.vectorScore)
        facts << detailFact("Match",
                            QString::number(std::llround(*a.vectorScore * 100)) + QStringLiteral("% by description"));

    const QString busy = m_cloudBusy.value(a.id);
    const bool cloud = m_inCloud.contains(a.id);
    const bool isShared = m_shared.value(a.id);
    QString cloudLabel = QStringLiteral("Add to cloud");
    if (busy == QLatin1String("uploading"))
        cloudLabel = QStringLiteral("Uploading...");
    else if (cloud)
        cloudLabel = QStringLiteral("In your cloud");
    QString shareLabel = isShared ? QStringLiteral("Stop sharing") : QStringLiteral("Share with creators");
    if (busy == QLatin1String("sharing"))
        shareLabel = isShared ? QStringLiteral("Removing...") : QStringLiteral("Sharing...");

    return {{QStringLiteral("id"), a.id},
            {QStringLiteral("name"), a.name},
            {QStringLiteral("kind"), a.kind},
            {QStringLiteral("icon"), iconFor(a.kind)},
            {QStringLiteral("thumb"), thumbFor(a.id)},
            {QStringLiteral("audio"), audio},
            {QStringLiteral("playing"), m_playing && *m_playing == a.id},
            {QStringLiteral("badge"), video ? QStringLiteral("\uf04b") : QStringLiteral("\uf065")},
            {QStringLiteral("openLabel"), video   ? QStringLiteral("Play video")
                                          : audio ? QStringLiteral("Open player")
                                                  : QStringLiteral("View full size")},
            {QStringLiteral("openIcon"), audio ? QStringLiteral("\uf04b") : QStringLiteral("\uf065")},
            {QStringLiteral("facts"), facts},
            {QStringLiteral("tags"), a.tags},
            {QStringLiteral("cloudLabel"), cloudLabel},
            {QStringLiteral("cloudBusy"), busy == QLatin1String("uploading")},
            {QStringLiteral("cloudIcon"), cloud ? QStringLiteral("\uf00c") : QStringLiteral("\uf0ee")},
            {QStringLiteral("cloudEnabled"), busy.isEmpty() && !cloud},
            {QStringLiteral("inCloud"), cloud},
            {QStringLiteral("shareLabel"), shareLabel},
            {QStringLiteral("shareBusy"), busy == QLatin1String("sharing")},
            {QStringLiteral("shareIcon"), isShared ? QStringLiteral("\uf05e") : QStringLiteral("\uf0ac")},
            {QStringLiteral("shareEnabled"), busy.isEmpty()},
            {QStringLiteral("shareCaption"),
             isShared ? QStringLiteral("Other creators can find and use this. Credited to you.")
                      : QStringLiteral("Sharing lets other creators find and use this, "
                                       "credited to you.")}};
}

// ---- tags ----

void MediaLibraryPage::toggleTagEditing() {
    m_tagEditing = !m_tagEditing;
    Q_EMIT changed();
}

void MediaLibraryPage::setTagField(const QString &text) {
    if (text == m_tagField)
        return;
    m_tagField = text;
    Q_EMIT changed();
}

void MediaLibraryPage::addTag() {
    const QString tag = m_tagField.trimmed().toLower();
    m_tagField.clear();
    Q_EMIT changed();
    if (!m_selected || tag.isEmpty() || m_selected->tags.contains(tag))
        return;
    spawn(applyTagChange({tag}, {}));
}

void MediaLibraryPage::removeTag(const QString &tag) {
    if (m_selected && !m_savingTags)
        spawn(applyTagChange({}, {tag}));
}

QCoro::Task<void> MediaLibraryPage::applyTagChange(QStringList add, QStringList removeTags) {
    if (!m_selected)
        co_return;
    QPointer<MediaLibraryPage> self(this);
    const QString id = m_selected->id;
    m_savingTags = true;
    Q_EMIT changed();
    try {
        auto updating = LocalMediaLibrary::updateAsset(id, add, removeTags);
        const QVariantMap answer = co_await std::move(updating);
        if (!self)
            co_return;
        QStringList tags;
        for (const QVariant &t : answer.value(QStringLiteral("tags")).toList())
            tags << t.toString();
        m_savingTags = false;
        for (LocalAsset &a : m_items) {
            if (a.id == id)
                a = a.copyWithTags(tags);
        }
        if (m_selected && m_selected->id == id)
            m_selected = m_selected->copyWithTags(tags);
        m_assets.reset(int(m_items.size()));
        Q_EMIT changed();
    } catch (const LocalServiceException &e) {
        if (!self)
            co_return;
        m_savingTags = false;
        setError(e.message());
    }
}

// ---- the cloud ----

QCoro::Task<std::optional<QString>> MediaLibraryPage::token() {
    if (!m_pane.idToken)
        co_return std::nullopt;
    try {
        auto asking = m_pane.idToken();
        const QString token = co_await std::move(asking);
        if (token.isEmpty())
            co_return std::nullopt;
        co_return token;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QString MediaLibraryPage::failureText(const std::exception &error) {
    const auto *local = dynamic_cast<const LocalServiceException *>(&error);
    const QString raw = local ? local->message() : QString::fromUtf8(error.what());
    log::devLog(QStringLiteral("media-library"), QStringLiteral("call failed: ") + raw);
    if (dynamic_cast<const ApiError *>(&error))
        return FailureWords::reasonOf(error);
    // The service's own sentence is shown; an address, a status or a raw body is not.
    return FailureWords::reasonOf(std::runtime_error(humanError(raw).toStdString()));
}

QString MediaLibraryPage::humanError(const QString &text) {
    static const QRegularExpression message(QStringLiteral(R"((?:statusMessage|message)[":\s]+([^"}]*))"));
    QString out = text;
    const QRegularExpressionMatch m = message.match(text);
    if (m.hasMatch())
        out = m.captured(1);
    const qsizetype at = out.indexOf(QStringLiteral("Exception: "));
    if (at >= 0)
        out.remove(at, 11);
    return out.trimmed();
}

QCoro::Task<bool> MediaLibraryPage::confirm(QString title, QString body, QString confirmLabel) {
    if (m_confirm)
        m_confirm->complete(false);
    Completer<bool> answer;
    m_confirm = answer;
    Q_EMIT confirmRequested(title, body, confirmLabel);
    const bool yes = co_await answer;
    co_return yes;
}

void MediaLibraryPage::answerConfirm(bool confirmed) {
    if (std::optional<Completer<bool>> waiting = std::exchange(m_confirm, std::nullopt))
        waiting->complete(confirmed);
}

void MediaLibraryPage::addToCloud() {
    if (m_selected && m_cloudBusy.value(m_selected->id).isEmpty() && !m_inCloud.contains(m_selected->id))
        spawn(addToCloudNow(m_selected->id));
}

std::optional<LocalAsset> MediaLibraryPage::assetOf(const QString &id) const {
    if (m_selected && m_selected->id == id)
        return m_selected;
    for (const LocalAsset &a : m_items) {
        if (a.id == id)
            return a;
    }
    return std::nullopt;
}

QCoro::Task<void> MediaLibraryPage::addToCloudNow(QString id) {
    QPointer<MediaLibraryPage> self(this);
    const std::optional<LocalAsset> asset = assetOf(id);
    const qint64 bytes = asset ? asset->bytes : 0;
    auto asking = token();
    const std::optional<QString> idToken = co_await std::move(asking);
    if (!self)
        co_return;
    if (!idToken) {
        say(QStringLiteral("Sign in to use your cloud library."), true);
        co_return;
    }
    m_cloudBusy.insert(id, QStringLiteral("uploading"));
    Q_EMIT changed();
    try {
        auto planning = LocalMediaLibrary::planCloudUpload({id}, *idToken);
        const QVariantMap plan = co_await std::move(planning);
        if (!self)
            co_return;
        if (plan.value(QStringLiteral("toUpload")).toList().isEmpty()) {
            const QVariantList skipped = plan.value(QStringLiteral("skipped")).toList();
            QString why;
            if (!skipped.isEmpty()) {
                const QVariantMap first = skipped.first().toMap();
                why = first.value(QStringLiteral("detail")).toString();
                if (why.isEmpty())
                    why = first.value(QStringLiteral("reason")).toString();
            }
            if (why.isEmpty()) {
                m_inCloud.insert(id);
                say(QStringLiteral("Already in your cloud library."));
            } else {
                say(why, true);
            }
        } else {
            // The plan's size as a whole number (its fraction dropped), else the asset's own.
            const QVariant planned = plan.value(QStringLiteral("logicalBytes"));
            const qint64 logical = planned.isValid() && !planned.isNull() && planned.canConvert<double>()
                                       ? qint64(planned.toDouble())
                                       : bytes;
            auto asking2 = confirm(QStringLiteral("Add to cloud?"),
                                   QStringLiteral("This uploads ") + fmtBytes(logical) +
                                       QStringLiteral(" and counts towards your storage. Your local file is not "
                                                      "changed."),
                                   QStringLiteral("Upload"));
            const bool upload = co_await std::move(asking2);
            if (!self)
                co_return;
            if (upload) {
                auto pushing = LocalMediaLibrary::pushToCloud({id}, *idToken);
                const QVariantMap pushed = co_await std::move(pushing);
                if (!self)
                    co_return;
                if (pushed.value(QStringLiteral("synced")).toList().isEmpty()) {
                    const QVariantList failed = pushed.value(QStringLiteral("failed")).toList();
                    say(failed.isEmpty() ? QStringLiteral("Upload failed.")
                                         : QStringLiteral("Upload failed: ") +
                                               failed.first().toMap().value(QStringLiteral("error")).toString(),
                        true);
                } else {
                    m_inCloud.insert(id);
                    const QVariantList rejected = pushed.value(QStringLiteral("vectorsRejected")).toList();
                    if (!rejected.isEmpty()) {
                        QString detail = rejected.first().toMap().value(QStringLiteral("detail")).toString();
                        if (detail.isEmpty())
                            detail = QStringLiteral("the embedding was refused");
                        say(QStringLiteral("Uploaded, but not searchable by description: ") + detail);
                    } else {
                        say(QStringLiteral("Added to your cloud library."));
                    }
                }
            }
        }
    } catch (const std::exception &e) {
        if (self)
            say(failureText(e), true);
    }
    if (!self)
        co_return;
    m_cloudBusy.remove(id);
    Q_EMIT changed();
}

void MediaLibraryPage::toggleShare() {
    if (!m_selected || !m_cloudBusy.value(m_selected->id).isEmpty() || !m_inCloud.contains(m_selected->id))
        return;
    if (m_shared.value(m_selected->id))
        spawn(unshareNow(m_selected->id));
    else
        spawn(shareNow(m_selected->id));
}

QCoro::Task<void> MediaLibraryPage::shareNow(QString id) {
    QPointer<MediaLibraryPage> self(this);
    auto asking = token();
    const std::optional<QString> idToken = co_await std::move(asking);
    if (!self)
        co_return;
    if (!idToken) {
        say(QStringLiteral("Sign in to share."), true);
        co_return;
    }
    m_cloudBusy.insert(id, QStringLiteral("sharing"));
    Q_EMIT changed();
    QString failure;
    bool personal = false;
    std::optional<QVariantMap> answer;
    try {
        auto sharing = LocalMediaLibrary::shareAsset(id, *idToken, false);
        answer = co_await std::move(sharing);
    } catch (const std::exception &e) {
        failure = failureText(e);
        // Asked on the service's own words, even when they are too technical to show.
        const auto *local = dynamic_cast<const LocalServiceException *>(&e);
        personal = humanError(local ? local->message() : QString::fromUtf8(e.what()))
                       .contains(QStringLiteral("looks personal"));
    }
    if (!self)
        co_return;
    if (!answer && personal) {
        auto asking2 = confirm(QStringLiteral("Share this publicly?"), failure, QStringLiteral("Share anyway"));
        const bool anyway = co_await std::move(asking2);
        if (!self)
            co_return;
        failure.clear();
        if (anyway) {
            try {
                auto sharing = LocalMediaLibrary::shareAsset(id, *idToken, true);
                answer = co_await std::move(sharing);
            } catch (const LocalServiceException &e) {
                failure = failureText(e);
            } catch (const std::exception &e) {
                failure = failureText(e);
            }
            if (!self)
                co_return;
        }
    }
    if (answer) {
        m_shared.insert(id, true);
        say(answer->value(QStringLiteral("embedded")).toBool()
                ? QStringLiteral("Shared. Other creators can find this by describing it.")
                : QStringLiteral("Shared. Findable by name and tags, but not by description yet."));
    } else if (!failure.isEmpty()) {
        say(failure, true);
    }
    m_cloudBusy.remove(id);
    Q_EMIT changed();
}

QCoro::Task<void> MediaLibraryPage::unshareNow(QString id) {
    QPointer<MediaLibraryPage> self(this);
    auto asking = token();
    const std::optional<QString> idToken = co_await std::move(asking);
    if (!self)
        co_return;
    if (!idToken) {
        say(QStringLiteral("Sign in first."), true);
        co_return;
    }
    m_cloudBusy.insert(id, QStringLiteral("sharing"));
    Q_EMIT changed();
    try {
        auto unsharing = LocalMediaLibrary::unshareAsset(id, *idToken);
        co_await std::move(unsharing);
        if (!self)
            co_return;
        m_shared.insert(id, false);
        say(QStringLiteral("No longer shared. Your file and its history are untouched."));
    } catch (const std::exception &e) {
        if (self)
            say(failureText(e), true);
    }
    if (!self)
        co_return;
    m_cloudBusy.remove(id);
    Q_EMIT changed();
}

// ---- removing, the path, the folder ----

void MediaLibraryPage::remove() {
    if (m_selected)
        spawn(removeNow(m_selected->id));
}

void MediaLibraryPage::answerRemove(const QString &choice) {
    if (std::optional<Completer<QString>> waiting = std::exchange(m_removeChoice, std::nullopt))
        waiting->complete(choice);
}

QCoro::Task<void> MediaLibraryPage::removeNow(QString id) {
    QPointer<MediaLibraryPage> self(this);
    const std::optional<LocalAsset> asset = assetOf(id);
    const QString name = asset ? asset->name : QString();
    if (m_removeChoice)
        m_removeChoice->complete(QString());
    Completer<QString> choosing;
    m_removeChoice = choosing;
    Q_EMIT removeRequested(QStringLiteral("Remove \"") + name + QStringLiteral("\"?"));
    const QString choice = co_await choosing;
    if (!self || (choice != QLatin1String("library") && choice != QLatin1String("disk")))
        co_return;
    try {
        auto removing = LocalMediaLibrary::remove({id}, choice == QLatin1String("disk"));
        const QVariantMap answer = co_await std::move(removing);
        if (!self)
            co_return;
        m_selected.reset();
        const QString note = answer.value(QStringLiteral("note")).toString();
        if (m_pane.toast)
            m_pane.toast(note.isEmpty() ? QStringLiteral("Removed") : note);
        Q_EMIT changed();
        auto refreshing = refreshStats();
        co_await std::move(refreshing);
        if (!self)
            co_return;
        auto searching = runSearch();
        co_await std::move(searching);
    } catch (const LocalServiceException &e) {
        if (self)
            setError(e.message());
    }
}

void MediaLibraryPage::copyPath() {
    if (m_selected)
        spawn(copyPathNow(m_selected->id));
}

QCoro::Task<void> MediaLibraryPage::copyPathNow(QString id) {
    QPointer<MediaLibraryPage> self(this);
    try {
        auto resolving = LocalService::instance().invoke(QStringLiteral("media.resolve"), {{QStringLiteral("id"), id}});
        const QVariantMap answer = co_await std::move(resolving);
        if (m_pane.copy)
            m_pane.copy(answer.value(QStringLiteral("path")).toString());
        if (self && m_pane.toast)
            m_pane.toast(QStringLiteral("Path copied"));
    } catch (const LocalServiceException &e) {
        if (self)
            setError(e.message());
    }
}

void MediaLibraryPage::reveal() {
    if (!m_selected)
        return;
    spawn([](QPointer<MediaLibraryPage> page, QString id) -> QCoro::Task<void> {
        try {
            auto revealing = LocalMediaLibrary::reveal(std::move(id));
            co_await std::move(revealing);
        } catch (const LocalServiceException &e) {
            if (page)
                page->setError(e.message());
        }
    }(QPointer<MediaLibraryPage>(this), m_selected->id));
}

} // namespace qm
