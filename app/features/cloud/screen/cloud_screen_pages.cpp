#include "features/cloud/screen/cloud_screen_pages.h"

#include "features/cloud/screen/cloud_screen_page.h"

#include <QQmlEngine>

namespace qm {

CloudScreenPages &CloudScreenPages::instance() {
    static CloudScreenPages *pages = new CloudScreenPages();
    return *pages;
}

CloudScreenPages *CloudScreenPages::create(QQmlEngine *, QJSEngine *) {
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

CloudScreenPageModel *CloudScreenPages::model(const QString &key) const { return m_models.value(key).data(); }

CloudScreenPageModel *CloudScreenPages::prepare(CloudComputer computer, QString *key) {
    CloudScreenPages &self = instance();
    const QString made = QStringLiteral("cloud-") + QString::number(++self.m_next);
    auto *model = new CloudScreenPageModel(std::move(computer), CloudScreenPageModel::currentDefaults());
    self.m_models.insert(made, model);
    QObject::connect(model, &QObject::destroyed, [made] { instance().m_models.remove(made); });
    if (key)
        *key = made;
    return model;
}

} // namespace qm
