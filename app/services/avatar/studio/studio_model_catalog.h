#pragma once
// The studio's model catalogue, read from the website (GET /api/studio/models): the
// generation models of seven kinds ("agent", "image", "video", "tts", "stt", "music",
// "sfx"; the website's category "planner" counts as "agent") in the order of the
// answer, and the website's default model per kind. Read on demand, never cached.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// A model that runs on one of the person's computers.
struct LocalModelInfo {
    QString nodeName;
    bool ready = false;
    std::optional<QString> missing;

    // None unless value is a map whose "nodeName", as text, is not empty.
    static std::optional<LocalModelInfo> from(const QVariant &value);
};

struct StudioModel {
    QString id;
    QString label;
    QString category;
    QString description;
    QStringList resolutions;
    QList<double> durations;
    std::optional<LocalModelInfo> local;

    // Throws std::invalid_argument when "resolutions" or "durations" is present but
    // not a list.
    static StudioModel fromJson(const QVariantMap &map);
    // Runs on one of the person's computers and is not ready there.
    bool needsSetup() const { return local && !local->ready; }
};

class StudioModelCatalog {
public:
    static constexpr const char *kPath = "/api/studio/models";
    static constexpr qint64 kTimeoutMs = 15'000;

    // The seven kinds in their order.
    static const QStringList &kinds();

    // Why a fetch gave none: the answer's status (0 without one) and body.
    struct Miss {
        int status = 0;
        QByteArray body;
    };

    // GET <website>/api/studio/models with "Accept" "application/json" and the signed-in
    // person's ID token when one can be had; none on any status but 200 and on any
    // failure (network, time-out, an unreadable answer), with the answer in `miss`
    // when one is given. Never throws.
    static QCoro::Task<std::optional<StudioModelCatalog>> fetch(Miss *miss = nullptr);
    // Throws std::invalid_argument for a "models" that is not a list, a "defaults" that
    // is not a map, or a model whose "resolutions" or "durations" is not a list.
    static StudioModelCatalog parse(const QVariantMap &reply);

    // The models of a kind (empty for an unknown kind).
    QList<StudioModel> models(const QString &kind) const { return m_models.value(kind); }
    // The website's default model id of a kind; empty when it names none.
    QString defaultId(const QString &kind) const { return m_defaults.value(kind); }
    std::optional<StudioModel> find(const QString &kind, const QString &id) const;
    // A model's text in a picker: the label, with " — " and what is missing (or
    // " — needs setup") for a model not ready on its computer.
    static QString optionText(const StudioModel &model);
    // A number as an integer when it is one ("5"), else in its decimal form ("2.5").
    static QString n(double number);

private:
    QMap<QString, QList<StudioModel>> m_models;
    QMap<QString, QString> m_defaults;
};

} // namespace qm
