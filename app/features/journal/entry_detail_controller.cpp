#include "features/journal/entry_detail_controller.h"

#include "common/storage_prefs/storage_prefs.h"
#include "common/text/html_utils.h"
#include "core/failure_words.h"
#include "features/journal/chakra_energy.h"
#include "features/journal/journal_page_controller.h"
#include "features/main/controller/home_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/time_limit.h"
#include "models/journal/journal_dates.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/usage/user_activity_service.h"

#include <QDebug>
#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace qm {

EntryDetailController::EntryDetailController(QObject *parent) : QObject(parent) {
    if (auto home = Services::instance().tryFind<HomeController>())
        attach(home);
}

EntryDetailController::~EntryDetailController() {
    *m_alive = false;
    for (const auto &c : m_connections)
        disconnect(c);
}

void EntryDetailController::attach(std::shared_ptr<HomeController> home) {
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_home = std::move(home);
    if (m_home) {
        m_connections << connect(m_home.get(), &HomeController::entriesChanged, this, [this] { reload(); });
        m_connections << connect(m_home.get(), &HomeController::usualEnergyChanged, this,
                                 [this] { Q_EMIT energyChanged(); });
    }
    reload();
    Q_EMIT energyChanged();
}

void EntryDetailController::setEntryId(const QString &id) {
    if (id == m_entryId)
        return;
    m_entryId = id;
    closeChakraDetail();
    m_inFlight.clear();
    m_listing.clear();
    m_doneLines.clear();
    m_movesMenu.reset();
    reload();
}

void EntryDetailController::reload() {
    m_entry.reset();
    if (m_home && !m_entryId.isEmpty()) {
        for (const Analysis &e : m_home->entries()) {
            if (e.id == m_entryId) {
                m_entry = e;
                break;
            }
        }
    }
    // The moves menu is taken once, the first time the entry has one; later readings
    // of the entry only bring its moves' new states (a move the entry no longer holds
    // keeps the last one seen).
    if (m_entry && !processing()) {
        const QList<NextMoveOption> current = m_entry->movesMenu();
        if (!m_movesMenu) {
            if (!current.isEmpty())
                m_movesMenu = current;
        } else {
            for (NextMoveOption &kept : *m_movesMenu) {
                const auto now = std::find_if(current.cbegin(), current.cend(),
                                              [&](const NextMoveOption &m) { return m.id == kept.id; });
                if (now != current.cend())
                    kept = *now;
            }
        }
    }
    Q_EMIT entryChanged();
    Q_EMIT energyChanged();
    // A centre the entry no longer has is no longer selected.
    const qsizetype count = m_entry && m_entry->chakras ? m_entry->chakras->size() : 0;
    if (m_selectedChakra >= count)
        closeChakraDetail();
    else if (m_selectedChakra >= 0)
        Q_EMIT selectionChanged();
}

void EntryDetailController::tapChakra(int index) {
    const qsizetype count = m_entry && m_entry->chakras ? m_entry->chakras->size() : 0;
    if (index < 0 || index >= count)
        return;
    m_selectedChakra = index == m_selectedChakra ? -1 : index;
    Q_EMIT selectionChanged();
}

void EntryDetailController::closeChakraDetail() {
    if (m_selectedChakra < 0)
        return;
    m_selectedChakra = -1;
    Q_EMIT selectionChanged();
}

QVariantMap EntryDetailController::chakraDetail() const {
    if (m_selectedChakra < 0 || !m_entry || !m_entry->chakras || m_selectedChakra >= m_entry->chakras->size())
        return {};
    return energy::chakraDetail(m_entry->chakras->at(m_selectedChakra)).toMap();
}

bool EntryDetailController::processing() const { return m_entry && JournalPageController::isProcessing(*m_entry); }

QString EntryDetailController::title() const {
    if (!m_entry)
        return QString();
    if (processing())
        return QStringLiteral("Analysing your thoughts…");
    return HtmlUtils::normalizeDisplayText(m_entry->displayTitle());
}

QString EntryDetailController::dateLine() const {
    if (!m_entry || !m_entry->date)
        return QString();
    return QLocale().toString(m_entry->date->toLocalTime(), QStringLiteral("dddd d MMMM yyyy 'at' HH:mm"));
}

QString EntryDetailController::dayText() const {
    if (!m_entry || !m_entry->date)
        return QString();
    return QLocale().toString(m_entry->date->toLocalTime().date(), QStringLiteral("dd MMM yyyy"));
}

QString EntryDetailController::heading() const {
    const QString source = m_entry ? m_entry->source.value_or(QString()) : QString();
    return source == QLatin1String("DEVICE") || source == QLatin1String("VR") ? QStringLiteral("Transcript")
                                                                              : QStringLiteral("Entry");
}

QString EntryDetailController::avatarName() const {
    return m_entry ? m_entry->avatarName.value_or(QString()).trimmed() : QString();
}

QStringList EntryDetailController::chipsOf(const Analysis &entry) {
    QStringList out;
    for (const auto &list : {entry.emotions, entry.keywords, entry.tags}) {
        if (!list)
            continue;
        for (const QString &raw : *list) {
            const QString chip = raw.trimmed();
            if (chip.isEmpty() || out.contains(chip))
                continue;
            if (out.size() < 8)
                out << chip;
        }
    }
    return out;
}

QStringList EntryDetailController::chips() const { return m_entry ? chipsOf(*m_entry) : QStringList(); }

QString EntryDetailController::recordingOf(const Analysis &entry) {
    const QString source = entry.source.value_or(QString());
    if (source != QLatin1String("DEVICE") && source != QLatin1String("VR"))
        return QString();
    return entry.audio.value_or(QString()).trimmed();
}

QString EntryDetailController::entryText() const {
    return m_entry ? HtmlUtils::normalizeDisplayText(m_entry->entry.value_or(QString())) : QString();
}

QString EntryDetailController::analysisText() const {
    return m_entry ? HtmlUtils::normalizeDisplayText(m_entry->analysis.value_or(QString())) : QString();
}

QVariantList EntryDetailController::chakras() const {
    QVariantList out;
    if (m_entry && m_entry->chakras) {
        for (const Chakra &c : *m_entry->chakras)
            out << c.toJson();
    }
    return out;
}

QVariantList EntryDetailController::history() const {
    QVariantList out;
    if (!m_entry || !m_home)
        return out;
    for (const Analysis &e : JournalPageController::historyBefore(*m_entry, m_home->filteredEntries())) {
        QVariantList readings;
        for (const Chakra &c : *e.chakras)
            readings << c.toJson();
        out << QVariant(readings);
    }
    return out;
}

QVariantMap EntryDetailController::averages() const { return m_home ? m_home->usualEnergy() : QVariantMap(); }
QVariantMap EntryDetailController::counts() const { return m_home ? m_home->usualEnergySamples() : QVariantMap(); }

QString EntryDetailController::headline() const {
    if (!m_entry)
        return QString();
    return energy::energyHeadline(m_entry->chakras.value_or(QList<Chakra>()), averages(), counts()).value_or(QString());
}

QString EntryDetailController::kindIcon(const QString &kind) {
    // Walking figure, two people, a speech bubble (the icon font has no speaking
    // head), sparkles on a wand, a paper plane, a lotus (no meditating figure), and
    // a note with a pen for reflecting and anything else.
    static const QHash<QString, QString> icons = {
        {QStringLiteral("body"), QStringLiteral("\uf554")},  {QStringLiteral("connect"), QStringLiteral("\uf500")},
        {QStringLiteral("voice"), QStringLiteral("\uf4ad")}, {QStringLiteral("create"), QStringLiteral("\ue2ca")},
        {QStringLiteral("ship"), QStringLiteral("\uf1d8")},  {QStringLiteral("rest"), QStringLiteral("\uf5bb")},
    };
    return icons.value(kind, QStringLiteral("\uf31c"));
}

QString EntryDetailController::cardIcon(const QString &kind) {
    static const QHash<QString, QString> icons = {
        {QStringLiteral("body"), QStringLiteral("\uf70c")},  {QStringLiteral("connect"), QStringLiteral("\uf0c0")},
        {QStringLiteral("voice"), QStringLiteral("\uf4ad")}, {QStringLiteral("create"), QStringLiteral("\uf1fc")},
        {QStringLiteral("ship"), QStringLiteral("\uf135")},  {QStringLiteral("reflect"), QStringLiteral("\uf5bb")},
        {QStringLiteral("rest"), QStringLiteral("\uf186")},
    };
    return icons.value(kind, QStringLiteral("\uf0e7"));
}

QString EntryDetailController::kindLabel(const QString &kind) {
    static const QHash<QString, QString> labels = {
        {QStringLiteral("body"), QStringLiteral("BODY")},    {QStringLiteral("connect"), QStringLiteral("CONNECT")},
        {QStringLiteral("voice"), QStringLiteral("VOICE")},  {QStringLiteral("create"), QStringLiteral("CREATE")},
        {QStringLiteral("ship"), QStringLiteral("SHIP IT")}, {QStringLiteral("rest"), QStringLiteral("REST")},
    };
    return labels.value(kind, QStringLiteral("REFLECT"));
}

QList<NextMoveOption> EntryDetailController::movesMenu() const {
    if (m_movesMenu)
        return *m_movesMenu;
    return m_entry ? m_entry->movesMenu() : QList<NextMoveOption>();
}

QVariantList EntryDetailController::moves() const {
    QVariantList out;
    if (!m_entry || processing())
        return out;
    for (const NextMoveOption &m : movesMenu()) {
        out << QVariantMap{{QStringLiteral("id"), m.id},
                           {QStringLiteral("text"), HtmlUtils::normalizeDisplayText(m.text).trimmed()},
                           {QStringLiteral("kind"), m.kind},
                           {QStringLiteral("icon"), kindIcon(m.kind)},
                           {QStringLiteral("cardIcon"), cardIcon(m.kind)},
                           {QStringLiteral("effort"), m.effortMin},
                           {QStringLiteral("status"), m.status},
                           {QStringLiteral("done"), m.isDone()},
                           {QStringLiteral("dismissed"), m.isDismissed()},
                           {QStringLiteral("label"), m.isDone()        ? QStringLiteral("MADE")
                                                     : m.isDismissed() ? QStringLiteral("SET ASIDE")
                                                                       : kindLabel(m.kind)},
                           {QStringLiteral("doneLine"),
                            m.isDone() ? m_doneLines.value(m.id, QString::fromUtf8(kDefaultDoneLine)) : QString()},
                           {QStringLiteral("offered"), !m.isDone() && !m.isDismissed()},
                           {QStringLiteral("listed"), m.listed || m_listing.contains(m.id)},
                           {QStringLiteral("when"), m.when.value_or(QString())},
                           {QStringLiteral("inFlight"), m_inFlight.contains(m.id)}};
    }
    return out;
}

QString EntryDetailController::doneCaption() const {
    const QVariantList list = moves();
    const auto done = std::count_if(list.begin(), list.end(),
                                    [](const QVariant &m) { return m.toMap().value(QStringLiteral("done")).toBool(); });
    if (done == 0 || list.size() < 2)
        return QString();
    return QStringLiteral("%1 of %2 made").arg(done).arg(list.size());
}

QString EntryDetailController::doneSummary() const {
    const QVariantList list = moves();
    const auto done = std::count_if(list.begin(), list.end(),
                                    [](const QVariant &m) { return m.toMap().value(QStringLiteral("done")).toBool(); });
    if (done == 0)
        return QString();
    return QString::number(done) + QStringLiteral(" of ") + QString::number(list.size()) + QStringLiteral(" done");
}

namespace {

// The energy column's width beside the analysis, or 0 when the block stacks them.
double energyWidthBeside(qreal width) {
    const double e = std::clamp(0.46 * width, 300.0, 420.0);
    return width - 24 - e >= EntryDetailController::kNarrowestBesideTheWave ? e : 0.0;
}

} // namespace

qreal EntryDetailController::analysisWidthFor(qreal width) const {
    const double e = hasEnergy() ? energyWidthBeside(width) : 0.0;
    return std::max(e > 0 ? width - 24 - e : width, 80.0);
}

QVariantMap EntryDetailController::layoutFor(qreal width, qreal analysisHeight) const {
    const bool energyShown = hasEnergy();
    const bool analysisShown = !analysisText().isEmpty();
    const bool stacked = energyShown && energyWidthBeside(width) == 0.0;
    const double e = energyShown ? (stacked ? width : energyWidthBeside(width)) : 0.0;
    const double r = analysisWidthFor(width);
    const double h = energyShown ? energy::heightFor(int(m_entry->chakras->size())) + 25 : 0.0;
    const double a = analysisShown ? analysisHeight + 25 : 0.0;
    const double g = analysisShown ? 20.0 : 0.0;
    // Beside the wave the moves reach down to its bottom; under it they need not.
    const double m = std::max(stacked ? 0.0 : h - a - g, 205.0);
    return {{QStringLiteral("energyWidth"), e},  {QStringLiteral("rightWidth"), std::max(r, 80.0)},
            {QStringLiteral("energyHeight"), h}, {QStringLiteral("gap"), g},
            {QStringLiteral("movesHeight"), m},  {QStringLiteral("stacked"), stacked}};
}

void EntryDetailController::toggleMove(const QString &moveId) {
    if (!m_entry)
        return;
    for (const NextMoveOption &m : movesMenu()) {
        if (m.id == moveId)
            setMoveStatus(moveId, m.isDone() ? QStringLiteral("open") : QStringLiteral("done"));
    }
}

void EntryDetailController::setMoveStatus(const QString &moveId, const QString &status) {
    if (!m_home || !m_entry || !m_entry->id || m_entry->id->isEmpty() || m_inFlight.contains(moveId))
        return;
    if (status != QLatin1String("open") && status != QLatin1String("done") && status != QLatin1String("dismissed"))
        return;
    bool known = false;
    for (const NextMoveOption &m : movesMenu())
        known = known || m.id == moveId;
    if (!known)
        return;
    m_inFlight.insert(moveId);
    m_doneLines.remove(moveId);
    auto marking = [](QPointer<EntryDetailController> self, std::shared_ptr<HomeController> home, QString entryId,
                      QString moveId, QString status, QString source, bool rollsBackWhenGone) -> QCoro::Task<void> {
        // Once the page has closed, an answer takes nothing back, unless this screen's
        // refusals are always put back.
        std::function<bool()> shown;
        if (!rollsBackWhenGone)
            shown = [self] { return !self.isNull(); };
        auto setting = home->setMoveStatus(entryId, moveId, status, std::move(shown), source);
        const HomeController::MoveAnswer answer = co_await std::move(setting);
        // Another entry shown meanwhile has moves of its own (of the same ids, often).
        if (!self || self->m_entryId != entryId)
            co_return;
        self->m_inFlight.remove(moveId);
        if (answer.accepted && status == QLatin1String("done") && answer.newlyDone)
            self->m_doneLines.insert(moveId,
                                     QString::fromUtf8(answer.newlyCompleted ? kDefaultDoneLine : kAgainDoneLine));
        self->reload();
    };
    spawn(marking(this, m_home, *m_entry->id, moveId, status, m_source, m_rollsBackWhenGone));
    reload();
}

void EntryDetailController::addMoveToList(const QString &moveId, const QVariantMap &pickBody) {
    if (!m_home || !m_entry || !m_entry->id || m_entry->id->isEmpty() || m_inFlight.contains(moveId))
        return;
    const auto due = StoragePrefs::parseIsoDate(pickBody.value(QStringLiteral("due_at")).toString());
    if (!due)
        return;
    const bool hasTime = pickBody.value(QStringLiteral("has_time")).toBool();
    m_inFlight.insert(moveId);
    m_listing.insert(moveId);
    auto listing = [](QPointer<EntryDetailController> self, std::shared_ptr<HomeController> home, QString entryId,
                      QString moveId, QDateTime due, bool hasTime) -> QCoro::Task<void> {
        auto adding = home->addMoveToList(entryId, moveId, due, hasTime);
        const HomeController::MoveAnswer answer = co_await std::move(adding);
        if (!self || self->m_entryId != entryId)
            co_return;
        self->m_inFlight.remove(moveId);
        // Accepted, the mark stays for the page's life: the single older move is not
        // part of the entry, so only this page remembers it is on the list.
        if (!answer.accepted)
            self->m_listing.remove(moveId);
        self->reload();
        if (!answer.accepted) {
            const QString message = answer.detail.trimmed();
            Q_EMIT self->listFailed(message.isEmpty() ? QString::fromUtf8(HomeController::kListFallback) : message);
        }
    };
    spawn(listing(this, m_home, *m_entry->id, moveId, *due, hasTime));
    reload();
}

void EntryDetailController::prepareSuggestions() {
    if (!m_home || !m_entry)
        return;
    const qsizetype count = (m_entry->character_suggestions ? m_entry->character_suggestions->size() : 0) +
                            (m_entry->scenario_suggestions ? m_entry->scenario_suggestions->size() : 0);
    QVariantList selected;
    for (int i : m_entry->selected.value_or(QList<int>()))
        selected << i;
    m_home->initializeCheckboxes(int(count), selected);
}

// ---- asking the agent ----

QVariantMap EntryDetailController::chatContextOf(const Analysis &entry, const QString &title) {
    QVariantMap context{
        {QStringLiteral("entry"), HtmlUtils::normalizeDisplayText(entry.entry.value_or(QString()))},
        {QStringLiteral("analysis"), HtmlUtils::normalizeDisplayText(entry.analysis.value_or(QString()))},
        {QStringLiteral("title"), title}};
    if (entry.emotions)
        context.insert(QStringLiteral("emotions"), *entry.emotions);
    if (entry.tags)
        context.insert(QStringLiteral("tags"), *entry.tags);
    if (entry.chakras) {
        QVariantList centres;
        for (const Chakra &c : *entry.chakras)
            centres << QVariantMap{{QStringLiteral("name"), c.name.value_or(QString())},
                                   {QStringLiteral("score"), c.score ? QVariant(*c.score) : QVariant()},
                                   {QStringLiteral("explanation"), c.explanation.value_or(QString())}};
        context.insert(QStringLiteral("energy_centers"), centres);
    }
    return context;
}

QVariantMap EntryDetailController::analysisChatOf(const Analysis &entry) {
    QString title = HtmlUtils::normalizeDisplayText(entry.title.value_or(QString())).trimmed();
    if (title.isEmpty())
        title = QStringLiteral("Journal Analysis");
    QString agent = HtmlUtils::normalizeDisplayText(entry.analysis.value_or(QString())).trimmed();
    const QString next = HtmlUtils::normalizeDisplayText(entry.nextMove.value_or(QString())).trimmed();
    if (!next.isEmpty())
        agent += QStringLiteral("\n\nNext move: ") + next;
    return QVariantMap{{QStringLiteral("initialUserMessage"),
                        HtmlUtils::normalizeDisplayText(entry.entry.value_or(QString())).trimmed()},
                       {QStringLiteral("initialAssistantMessage"), agent},
                       {QStringLiteral("contextTitle"), QStringLiteral("Questions about \"%1\"").arg(title)},
                       {QStringLiteral("analysisContext"), chatContextOf(entry, title)}};
}

QVariantMap EntryDetailController::analysisChat() const {
    if (!m_entry)
        return {};
    UserActivityService::trackFeatureDiscovered(QStringLiteral("analysis_chat_button_tapped"));
    return analysisChatOf(*m_entry);
}

// ---- the first-use tour's last steps ----

QString EntryDetailController::tourTextFor(const QString &step) {
    if (step == QLatin1String("analysis"))
        return QStringLiteral("Our AI interprets emotional & energetic signature from your thoughts and provides "
                              "feedback.");
    if (step == QLatin1String("moves"))
        return QStringLiteral("Every entry also comes back with small moves you can take. Mark one done and your "
                              "companion learns what actually works for you.");
    if (step == QLatin1String("agent"))
        return QStringLiteral("This is your AI Companion. Tap here to ask questions, draft or manage posts, and keep "
                              "growing from what you learn.");
    return {};
}

void EntryDetailController::setTourStep(const QString &step) {
    if (m_tourStep == step)
        return;
    const bool finished = !m_tourStep.isEmpty() && step.isEmpty();
    m_tourStep = step;
    Q_EMIT tourChanged();
    if (finished && !m_openedFromTour)
        UserActivityService::trackFeatureDiscovered(QStringLiteral("detail_analysis_normal_navigation"));
}

bool EntryDetailController::showsAnalysisCard() const { return !analysisText().isEmpty() && !processing(); }

bool EntryDetailController::movesStepEnabled() const { return m_openedFromTour && !moves().isEmpty(); }

void EntryDetailController::startTour() {
    if (!m_entry)
        return;
    if (showsAnalysisCard())
        setTourStep(QStringLiteral("analysis"));
    else
        setTourStep(movesStepEnabled() ? QStringLiteral("moves") : QStringLiteral("agent"));
}

void EntryDetailController::tourTapped() {
    if (m_tourStep == QLatin1String("analysis"))
        setTourStep(movesStepEnabled() ? QStringLiteral("moves") : QStringLiteral("agent"));
    else if (m_tourStep == QLatin1String("moves"))
        setTourStep(QStringLiteral("agent"));
    else if (m_tourStep == QLatin1String("agent"))
        setTourStep(QString());
}

QVariantMap EntryDetailController::assistantOnboardingOf(const Analysis &entry) {
    QString title = HtmlUtils::normalizeDisplayText(entry.title.value_or(QString()));
    if (title.isEmpty())
        title = QStringLiteral("Journal Analysis");
    return {{QStringLiteral("contextTitle"),
             QStringLiteral("Ask anything, draft or manage posts, and keep growing from what you learn.")},
            {QStringLiteral("analysisContext"), chatContextOf(entry, title)}};
}

QVariantMap EntryDetailController::assistantOnboarding() {
    if (!m_entry)
        return {};
    platform::Platform::instance().preferences().setBool(QStringLiteral("firstLoginAfterOnboarding"), false);
    UserActivityService::trackShowcaseCompleted(QStringLiteral("analysis_view_onboarding_final_step"),
                                                QStringLiteral("analysis_assistant"));
    return assistantOnboardingOf(*m_entry);
}

// ---- editing and deleting ----

void EntryDetailController::setSaving(bool saving) {
    if (m_saving == saving)
        return;
    m_saving = saving;
    Q_EMIT busyChanged();
}

void EntryDetailController::setDeleting(bool deleting) {
    if (m_deleting == deleting)
        return;
    m_deleting = deleting;
    Q_EMIT busyChanged();
}

void EntryDetailController::saveEditText(const QString &text) { spawn(saveEditedEntry(text)); }

QCoro::Task<void> EntryDetailController::saveEditedEntry(QString text) {
    if (m_saving || !m_entry)
        co_return;
    const QString next = text.trimmed();
    if (next.isEmpty()) {
        Q_EMIT notice(QStringLiteral("Entry cannot be empty."), false, 4000);
        co_return;
    }
    if (next == m_entry->entry.value_or(QString()).trimmed()) {
        Q_EMIT editDone();
        co_return;
    }
    if (!m_entry->id || m_entry->id->isEmpty() || !m_entry->date) {
        Q_EMIT notice(QStringLiteral("Unable to edit this entry right now."), false, 4000);
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<HomeController> home = m_home;
    setSaving(true);
    Analysis edited = *m_entry;
    const QDateTime editedAt = Clock::instance().now().toUTC();
    edited.entry = next;
    edited.isEdited = true;
    edited.editedAt = editedAt;
    QString failure;
    try {
        auto writing = StoragePrefs::updateJournalEntry(edited);
        co_await std::move(writing);
        auto publishing = syncEditedPublishedEntry(edited, editedAt);
        co_await std::move(publishing);
    } catch (const std::exception &e) {
        log::devLog(QStringLiteral("journal"), QStringLiteral("entry update failed: ") + QString::fromUtf8(e.what()));
        failure = FailureWords::reasonOf(e);
    }
    if (!failure.isNull()) {
        // Nothing reaches the loaded entries: they keep the entry as stored, and the
        // text the person typed stays in the open sheet, so Save writes it again.
        if (!*alive)
            co_return;
        setSaving(false);
        Q_EMIT notice(QStringLiteral("Failed to update entry: ") + failure, false, 3000);
        co_return;
    }
    if (home)
        home->adoptEditedEntry(edited);
    if (!*alive)
        co_return;
    setSaving(false);
    Q_EMIT editDone();
    Q_EMIT notice(QStringLiteral("Entry updated."), true, 2000);
}

QCoro::Task<void> EntryDetailController::syncEditedPublishedEntry(Analysis entry, QDateTime editedAt) {
    const QString publicId = entry.publicId.value_or(QString()).trimmed();
    if (publicId.isEmpty() || publicId.contains(QLatin1Char('/')))
        co_return;
    const QString text = entry.entry.value_or(QString());
    const QString when = editedAt.toUTC().toString(Qt::ISODateWithMs);
    platform::DocumentStore &store = platform::Platform::instance().documents();
    try {
        auto feed = store.set(platform::DocumentStore::doc(QStringLiteral("quill_feed_posts/") + publicId),
                              QVariantMap{{QStringLiteral("content"), text},
                                          {QStringLiteral("isEdited"), true},
                                          {QStringLiteral("editedAt"), when},
                                          {QStringLiteral("updatedAt"), platform::FieldValue::serverTimestamp()}},
                              platform::SetOptions::mergeAll());
        co_await std::move(feed);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Published sync (quill_feed_posts) skipped:" << e.what();
    }
    try {
        auto journal = store.set(platform::DocumentStore::doc(QStringLiteral("journals/") + publicId),
                                 QVariantMap{{QStringLiteral("entry"), text},
                                             {QStringLiteral("isEdited"), true},
                                             {QStringLiteral("edited_at"), when},
                                             {QStringLiteral("updated_at"), platform::FieldValue::serverTimestamp()}},
                                 platform::SetOptions::mergeAll());
        co_await std::move(journal);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Published sync (journals) skipped:" << e.what();
    }
}

void EntryDetailController::deleteThisEntry() { spawn(deleteEntry()); }

QCoro::Task<void> EntryDetailController::deleteEntry() {
    if (m_deleting || !m_entry)
        co_return;
    const QString id = m_entry->id.value_or(QString());
    if (id.isEmpty()) {
        Q_EMIT notice(QStringLiteral("Entry ID is missing"), false, 3000);
        co_return;
    }
    if (!m_entry->date) {
        Q_EMIT notice(QStringLiteral("Entry date is missing"), false, 3000);
        co_return;
    }
    const QDateTime date = *m_entry->date;
    const std::optional<QString> publicId = m_entry->publicId;
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<HomeController> home = m_home;
    setDeleting(true);
    qInfo().noquote() << "[DetailAnalysis] deleting entry" << id << date.toUTC().toString(Qt::ISODate)
                      << publicId.value_or(QStringLiteral("-"));
    std::optional<bool> done;
    QString unexpected;
    try {
        auto deleting = withinTime(StoragePrefs::deleteJournalEntry(id, date, publicId), kDeleteLimitMs);
        done = co_await std::move(deleting);
    } catch (...) {
        unexpected = log::describe(std::current_exception());
    }
    if (!unexpected.isEmpty()) {
        qWarning().noquote() << "[DetailAnalysis] deleting" << id << "failed unexpectedly:" << unexpected;
        if (!*alive)
            co_return;
        setDeleting(false);
        Q_EMIT notice(QStringLiteral("An error occurred while deleting the entry: ") + unexpected, false, 5000);
        co_return;
    }
    if (!done)
        qWarning().noquote() << "[DetailAnalysis] Delete operation timed out or failed for" << id;
    const bool ok = done.value_or(false);
    qInfo().noquote() << "[DetailAnalysis] deletion of" << id << (ok ? "succeeded" : "failed");
    if (ok && home)
        home->forgetEntry(id);
    if (!*alive)
        co_return;
    setDeleting(false);
    if (!ok) {
        Q_EMIT notice(QStringLiteral("Failed to delete story entry. Please try again."), false, 3000);
        co_return;
    }
    Q_EMIT notice(QStringLiteral("Story entry deleted successfully"), true, 2000);
    QPointer<EntryDetailController> self(this);
    Clock::instance().schedule(kCloseAfterDeleteMs, [self] {
        if (self)
            Q_EMIT self->closeRequested();
    });
}

} // namespace qm
