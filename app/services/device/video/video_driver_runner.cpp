#include "services/device/video/video_driver_runner.h"

#include "foundation/services.h"

namespace qm {

VideoDriverRunner &VideoDriverRunner::instance() { return StaticService<VideoDriverRunner>::instance(); }

QCoro::Task<QVariantMap> VideoDriverRunner::drive(Progress progress, QString projectId, bool render) {
    Q_UNUSED(progress);
    Q_UNUSED(render);
    if (projectId.trimmed().isEmpty())
        co_return QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("error"), QStringLiteral("project_id is required: the id video_project "
                                                                       "returned.")}};
    co_return QVariantMap{
        {QStringLiteral("ok"), false},
        {QStringLiteral("error"), QStringLiteral("This computer cannot follow a video's production yet. The website "
                                                 "keeps making it: tell the user it is on its way.")}};
}

} // namespace qm
