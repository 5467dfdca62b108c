#pragma once
// The remote screen's picture in the scene: the newest frame the page's model decoded,
// drawn to fill the item (the page sizes the item to the frame's shape).

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qm {

class CloudScreenPageModel;

class RemoteVideoItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::CloudScreenPageModel *model READ model WRITE setModel NOTIFY modelChanged)
    // Pictures drawn so far (the benchmark and the tests read it).
    Q_PROPERTY(int framesDrawn READ framesDrawn NOTIFY framesDrawnChanged)

public:
    explicit RemoteVideoItem(QQuickItem *parent = nullptr);

    CloudScreenPageModel *model() const { return m_model; }
    void setModel(CloudScreenPageModel *model);
    int framesDrawn() const { return m_framesDrawn; }

Q_SIGNALS:
    void modelChanged();
    void framesDrawnChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    QPointer<CloudScreenPageModel> m_model;
    quint64 m_drawnSerial = 0;
    int m_framesDrawn = 0;
};

} // namespace qm
