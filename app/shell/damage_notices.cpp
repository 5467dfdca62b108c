#include "damage_notices.h"

#include "platform/report/data_report.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>

namespace qm {

using platform::DataReport;

DamageNotices &DamageNotices::instance() {
    static auto *notices = new DamageNotices();
    return *notices;
}

DamageNotices *DamageNotices::create(QQmlEngine *, QJSEngine *) {
    DamageNotices *notices = &instance();
    QQmlEngine::setObjectOwnership(notices, QQmlEngine::CppOwnership);
    return notices;
}

void DamageNotices::follow() {
    if (!m_following) {
        m_following = true;
        connect(&DataReport::instance(), &DataReport::reported, this, &DamageNotices::takeNew);
    }
    takeNew();
}

QString DamageNotices::title() const {
    if (!m_setAside)
        return m_count == 1 ? QStringLiteral("A damaged file was found") : QStringLiteral("Damaged files were found");
    return m_count == 1 ? QStringLiteral("A damaged file was set aside")
                        : QStringLiteral("Damaged files were set aside");
}

void DamageNotices::takeNew() {
    // Start-up follows the report only once it has gone past the damaged-data screen, so
    // an essential entry here was found while the program runs: the window tells it.
    const QList<platform::DamagedFile> fresh = DataReport::instance().takeUntold(true);
    if (fresh.isEmpty())
        return;
    QStringList lines;
    if (!m_text.isEmpty())
        lines << m_text;
    for (const platform::DamagedFile &d : fresh) {
        QString line = QFileInfo(d.file).fileName() + QLatin1Char(' ') + d.damage + QStringLiteral(". ");
        if (!d.outcome.isEmpty())
            line += d.outcome + QLatin1Char(' ');
        m_setAside = m_setAside || d.keptAt != d.file;
        line += d.keptAt == d.file ? QStringLiteral("The file is kept as it is at ")
                                   : QStringLiteral("The damaged copy is kept at ");
        line += QDir::toNativeSeparators(d.keptAt) + QLatin1Char('.');
        lines << line;
    }
    m_count += static_cast<int>(fresh.size());
    m_text = lines.join(QLatin1Char('\n'));
    Q_EMIT changed();
}

void DamageNotices::dismiss() {
    if (m_text.isEmpty())
        return;
    m_text.clear();
    m_count = 0;
    m_setAside = false;
    Q_EMIT changed();
}

void DamageNotices::resetForTests() {
    if (m_following)
        disconnect(&DataReport::instance(), &DataReport::reported, this, &DamageNotices::takeNew);
    m_following = false;
    m_text.clear();
    m_count = 0;
    m_setAside = false;
    Q_EMIT changed();
}

} // namespace qm
