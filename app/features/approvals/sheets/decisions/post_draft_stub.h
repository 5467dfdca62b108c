#pragma once
// The one muted line the chat shows for an earlier occurrence of a post draft whose
// full card stands further down: "LinkedIn + X post · updated below", or
// "Post · updated below" without platforms (PostDraftStub.qml).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class PostDraftStubModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList platforms READ platforms WRITE setPlatforms NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    explicit PostDraftStubModel(QObject *parent = nullptr) : QObject(parent) {}

    static QString lineFor(const QStringList &platforms);

    QStringList platforms() const { return m_platforms; }
    void setPlatforms(const QStringList &platforms);
    QString text() const { return lineFor(m_platforms); }

Q_SIGNALS:
    void changed();

private:
    QStringList m_platforms;
};

} // namespace qm
