// The explore dashboard's rows while they wait for their first answer: their spinners
// turn in purple.

#include "app/features/notifications/screen_fixture.h"

#include <gtest/gtest.h>

namespace dashboard_rows_view_test {

using namespace qm;

class DashboardRowsViewTest : public test::CompanionScreenTest {};

TEST_F(DashboardRowsViewTest, TheRowsSpinnersArePurple) {
    show(R"(import QtQuick
import Quillmere
Column {
    width: 480
    DashboardNearbyRow { width: 480 }
    DashboardCardRow { objectName: "dashboardCharacters"; width: 480; kind: "characters" }
})",
         QSize(480, 500));
    for (const char *name : {"dashboardNearbySpinner", "dashboardCharactersSpinner"}) {
        SCOPED_TRACE(name);
        QObject *palette = harness->find(name)->property("palette").value<QObject *>();
        ASSERT_TRUE(palette);
        EXPECT_EQ(palette->property("dark").value<QColor>(), QColor("#9C27B0"));
    }
    expectNoWarnings();
}

} // namespace dashboard_rows_view_test
