#pragma once
// The remote screen pages' models: the opener (the shell side) prepares one for a
// computer, pushes the page "CloudScreenPage" with its key and hands the model to the
// page's owner, so it goes (and closes its session) when the page is closed; the
// page's view finds it by the key.

#include "services/local/computers/cloud_computers.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qm {

class CloudScreenPageModel;

class CloudScreenPages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr const char *kScreen = "CloudScreenPage";

    static CloudScreenPages &instance();
    static CloudScreenPages *create(QQmlEngine *, QJSEngine *);

    // A new model for the computer and the key its page is opened with.
    static CloudScreenPageModel *prepare(CloudComputer computer, QString *key);

    // The model of an opened page, by the key its arguments carry.
    Q_INVOKABLE qm::CloudScreenPageModel *model(const QString &key) const;

private:
    CloudScreenPages() = default;
    QHash<QString, QPointer<CloudScreenPageModel>> m_models;
    quint64 m_next = 0;
};

} // namespace qm
