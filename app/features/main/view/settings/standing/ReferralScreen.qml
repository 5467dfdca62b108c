pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// "Earnings & Sales": what the current avatar earns, its recent sales and its
// referral link; pulling the page down refreshes it.
Item {
    id: view
    objectName: "referralScreen"

    property var page: ({})
    readonly property EarningsModel model: earnings
    readonly property color ink: AppTheme.isLightMode ? "#1A1A2E" : "white"

    EarningsModel { id: earnings }
    Component.onCompleted: earnings.loadData()

    function back() {
        if (view.page && view.page.frame)
            view.page.frame.back()
        else
            Navigator.back()
    }

    ThemedBackground { animate: false }

    Item {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        height: 40
        Text {
            id: chevron
            objectName: "referralBack"
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf053"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 16
            color: view.ink
            QmTapArea { objectName: "referralBackTap"; anchors.fill: parent; anchors.margins: -10; name: "Back"; onTapped: view.back() }
        }
        Text { objectName: "referralTitle"; anchors { left: chevron.right; leftMargin: 14; verticalCenter: parent.verticalCenter } text: "Earnings & Sales"; font.family: AppTheme.fontFamily; font.pixelSize: 22; font.weight: Font.DemiBold; color: view.ink }
    }

    BusyIndicator { objectName: "referralLoading"; visible: earnings.loading; running: visible; anchors.centerIn: parent }

    Column {
        objectName: "referralError"
        visible: !earnings.loading && earnings.errorText.length > 0
        anchors.centerIn: parent
        width: parent.width - 64
        spacing: 10
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf06a"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 34; color: AppTheme.dangerColor }
        Text { objectName: "referralErrorText"; width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: earnings.errorText; font.family: AppTheme.fontFamily; font.pixelSize: 15; color: view.ink }
    }

    Flickable {
        id: body
        objectName: "referralContent"
        visible: !earnings.loading && earnings.errorText.length === 0
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; topMargin: 8 }
        contentHeight: Math.max(column.implicitHeight + 24, height + 1)
        clip: true
        boundsBehavior: Flickable.DragAndOvershootBounds
        onDragEnded: if (contentY < -60) earnings.refreshPerformance()

        Column {
            id: column
            x: 16
            width: body.width - 32
            spacing: 16

            AccountCard {
                width: parent.width
                objectName: "referralSummary"
                Item {
                    width: parent.width
                    height: totalColumn.implicitHeight
                    Column {
                        id: totalColumn
                        spacing: 4
                        Row { spacing: 8; Text { text: "\uf555"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: AppTheme.accentColor } Text { text: "Total Earnings"; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textSecondary } }
                        Text { objectName: "referralTotal"; text: earnings.totalText; font.family: AppTheme.fontFamily; font.pixelSize: 30; font.bold: true; color: view.ink }
                    }
                    BusyIndicator { visible: earnings.refreshing; running: visible; anchors.right: parent.right; width: 22; height: 22 }
                    Text {
                        objectName: "referralRefresh"
                        visible: !earnings.refreshing
                        anchors.right: parent.right
                        text: "\uf2f1"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 14
                        color: AppTheme.textHint
                        QmTapArea { objectName: "referralRefreshTap"; anchors.fill: parent; anchors.margins: -8; name: "Refresh earnings"; onTapped: earnings.refreshPerformance() }
                    }
                }
                Row {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: [{ value: earnings.monthText, caption: "This Month" }, { value: String(earnings.monthSales), caption: "This Month Sales" }, { value: String(earnings.totalSales), caption: "Total Sales" }]
                        delegate: Rectangle {
                            id: tile
                            required property var modelData
                            width: (column.width - 32 - 16) / 3
                            height: 62
                            radius: 12
                            color: Qt.rgba(0.5, 0.5, 0.5, 0.08)
                            Column {
                                anchors.centerIn: parent
                                Text { anchors.horizontalCenter: parent.horizontalCenter; text: tile.modelData.value; font.family: AppTheme.fontFamily; font.pixelSize: 17; font.weight: Font.DemiBold; color: view.ink }
                                Text { anchors.horizontalCenter: parent.horizontalCenter; text: tile.modelData.caption; elide: Text.ElideRight; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: AppTheme.textHint }
                            }
                        }
                    }
                }
                Row {
                    spacing: 8
                    Rectangle { width: payoutText.implicitWidth + 20; height: 26; radius: 13; color: Qt.rgba(0.5, 0.5, 0.5, 0.12); Text { id: payoutText; anchors.centerIn: parent; text: earnings.payoutChip; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: view.ink } }
                    Rectangle {
                        readonly property color tint: earnings.bankConfigured ? "#34D399" : "#F59E0B"
                        width: bankText.implicitWidth + 20
                        height: 26
                        radius: 13
                        color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
                        Text { id: bankText; anchors.centerIn: parent; text: earnings.bankConfigured ? "Bank configured" : "Bank required"; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: parent.tint }
                    }
                }
            }

            AccountCard {
                width: parent.width
                Text { text: "EARNINGS BREAKDOWN"; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium; font.letterSpacing: 1.2; color: AppTheme.textHint }
                Text { visible: earnings.breakdown.length === 0; width: parent.width; wrapMode: Text.Wrap; text: "No earnings yet. Start selling to see your breakdown here."; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
                Repeater {
                    model: earnings.breakdown
                    delegate: Item {
                        id: roleRow
                        required property var modelData
                        width: column.width - 32
                        height: 44
                        Text { id: roleIcon; anchors.verticalCenter: parent.verticalCenter; width: 22; text: roleRow.modelData.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 15; color: roleRow.modelData.color }
                        Column {
                            anchors { left: roleIcon.right; leftMargin: 10; verticalCenter: parent.verticalCenter }
                            Text { objectName: "referralRoleLabel"; text: roleRow.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: view.ink }
                            Text { text: roleRow.modelData.countText; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textHint }
                        }
                        Text { anchors { right: parent.right; verticalCenter: parent.verticalCenter } text: roleRow.modelData.amountText; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: view.ink }
                    }
                }
            }

            AccountCard {
                width: parent.width
                Item {
                    width: parent.width
                    height: 20
                    Text { text: "RECENT SALES"; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium; font.letterSpacing: 1.2; color: AppTheme.textHint }
                    Text { objectName: "referralTransactions"; visible: earnings.salesHeld > 0; anchors.right: parent.right; text: earnings.salesHeld + " transactions"; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textHint }
                }
                Column {
                    visible: earnings.salesHeld === 0
                    width: parent.width
                    spacing: 6
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf543"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 20; color: AppTheme.textHint }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "No sales yet"; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
                }
                Repeater {
                    model: earnings.sales
                    delegate: Item {
                        id: saleRow
                        required property var modelData
                        objectName: "referralSale"
                        width: column.width - 32
                        height: 52
                        Rectangle {
                            id: saleIcon
                            anchors.verticalCenter: parent.verticalCenter
                            width: 34
                            height: 34
                            radius: 17
                            color: Qt.rgba(Qt.color(saleRow.modelData.color).r, Qt.color(saleRow.modelData.color).g, Qt.color(saleRow.modelData.color).b, 0.15)
                            Text { anchors.centerIn: parent; text: saleRow.modelData.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: saleRow.modelData.color }
                        }
                        Column {
                            anchors { left: saleIcon.right; leftMargin: 10; right: amounts.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                            Row {
                                spacing: 6
                                Text { text: saleRow.modelData.label; elide: Text.ElideRight; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: view.ink }
                                Rectangle { visible: saleRow.modelData.badge.length > 0; width: badgeText.implicitWidth + 10; height: 18; radius: 9; color: Qt.rgba(0.5, 0.5, 0.5, 0.15); Text { id: badgeText; anchors.centerIn: parent; text: saleRow.modelData.badge; font.family: AppTheme.fontFamily; font.pixelSize: 10; color: view.ink } }
                            }
                            Text { visible: saleRow.modelData.detail.length > 0; width: parent.width; elide: Text.ElideRight; text: saleRow.modelData.detail; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textHint }
                        }
                        Column {
                            id: amounts
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            Text { anchors.right: parent.right; text: saleRow.modelData.amountText; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: "#34D399" }
                            Text { visible: saleRow.modelData.ofText.length > 0; anchors.right: parent.right; text: saleRow.modelData.ofText; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: AppTheme.textHint }
                        }
                    }
                }
                Text {
                    objectName: "referralLoadMore"
                    visible: earnings.salesHidden > 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Load more (" + earnings.salesHidden + " remaining)"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: AppTheme.accentColor
                    QmTapArea { objectName: "referralLoadMoreTap"; anchors.fill: parent; name: parent.text; onTapped: earnings.showMore() }
                }
            }

            AccountCard {
                width: parent.width
                Text { text: "REFERRAL LINK"; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium; font.letterSpacing: 1.2; color: AppTheme.textHint }
                Text { text: "Share to earn 20% on every subscription"; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
                Rectangle {
                    width: parent.width
                    height: 40
                    radius: 10
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.08)
                    Text { objectName: "referralLink"; x: 12; width: parent.width - 24; anchors.verticalCenter: parent.verticalCenter; elide: Text.ElideRight; text: earnings.referralLink; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: view.ink }
                }
                Row {
                    width: parent.width
                    spacing: 10
                    AccountButton { objectName: "referralCopy"; width: (parent.width - 10) / 2; label: "Copy"; filled: false; outlined: true; onClicked: earnings.copyLink() }
                    // Sharing here copies the link for the person to paste where they like.
                    AccountButton { objectName: "referralShare"; width: (parent.width - 10) / 2; label: "Share"; onClicked: earnings.shareLink() }
                }
            }

            AccountCard {
                objectName: "payoutCard"
                width: parent.width
                Text { text: "PAYOUT SETUP"; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium; font.letterSpacing: 1.2; color: AppTheme.textHint }
                Text { objectName: "payoutNext"; width: parent.width; wrapMode: Text.Wrap; text: earnings.payoutNextLine; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
                Rectangle {
                    readonly property color tint: earnings.bankConfigured ? "#34D399" : "#F59E0B"
                    width: chipText.implicitWidth + 20
                    height: 26
                    radius: 13
                    color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
                    Text { id: chipText; objectName: "payoutChip"; anchors.centerIn: parent; text: earnings.profileChip; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: parent.tint }
                }
                Text { objectName: "payoutAccount"; visible: earnings.accountLine.length > 0; width: parent.width; elide: Text.ElideRight; text: earnings.accountLine; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: view.ink }
                AccountButton { objectName: "payoutOpen"; width: parent.width; icon: "\uf19c"; label: earnings.bankConfigured ? "Update Bank Details" : "Set Bank Details"; filled: false; outlined: true; onClicked: payoutSheet.openWith() }
            }

            AccountCard {
                width: parent.width
                Text { text: "HOW YOU EARN"; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium; font.letterSpacing: 1.2; color: AppTheme.textHint }
                Repeater {
                    model: [{ title: "Sell your courses", line: "Earn 80% from every course sale", icon: "\uf19d", color: "#34D399" }, { title: "Bundle commissions", line: "Earn 20% when your course includes Quillmere bundles", icon: "\uf466", color: "#A855F7" }, { title: "Refer subscribers", line: "Share your link \u2014 earn 20% per subscription", icon: "\uf1e0", color: "#60A5FA" }, { title: "Resell courses", line: "Sell other creators' courses for negotiated %", icon: "\uf2b5", color: "#FBBF24" }]
                    delegate: Item {
                        id: way
                        required property var modelData
                        width: column.width - 32
                        height: 44
                        Text { id: wayIcon; anchors.verticalCenter: parent.verticalCenter; width: 22; text: way.modelData.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 15; color: way.modelData.color }
                        Column {
                            anchors { left: wayIcon.right; leftMargin: 10; right: parent.right; verticalCenter: parent.verticalCenter }
                            Text { text: way.modelData.title; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.Medium; color: view.ink }
                            Text { width: parent.width; elide: Text.ElideRight; text: way.modelData.line; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textHint }
                        }
                    }
                }
            }
        }
    }

    AccountSheet {
        id: payoutSheet
        objectName: "payoutSheet"
        function openWith() {
            holder.text = earnings.holderName
            number.text = ""
            confirm.text = ""
            ifsc.text = earnings.ifscCode
            bank.text = earnings.bankName
            branch.text = ""
            pan.text = ""
            upi.text = ""
            open()
        }
        Text { text: "Bank Transfer Setup"; font.family: AppTheme.fontFamily; font.pixelSize: 20; font.bold: true; color: "white" }
        Text { width: parent.width; wrapMode: Text.Wrap; text: "Industry-standard payout profile for monthly settlement."; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: "#B8BCC8" }
        PayoutField { id: holder; objectName: "payoutHolder"; width: parent.width; label: "Account Holder Name" }
        PayoutField { id: number; objectName: "payoutNumber"; width: parent.width; label: "Bank Account Number"; hints: Qt.ImhDigitsOnly }
        PayoutField { id: confirm; objectName: "payoutConfirm"; width: parent.width; label: "Confirm Account Number"; hints: Qt.ImhDigitsOnly }
        PayoutField { id: ifsc; objectName: "payoutIfsc"; width: parent.width; label: "IFSC Code"; hints: Qt.ImhUppercaseOnly }
        PayoutField { id: bank; objectName: "payoutBank"; width: parent.width; label: "Bank Name" }
        PayoutField { id: branch; width: parent.width; label: "Branch Name (optional)" }
        PayoutField { id: pan; width: parent.width; label: "PAN (optional)"; hints: Qt.ImhUppercaseOnly }
        PayoutField { id: upi; width: parent.width; label: "UPI ID (optional)" }
        AccountButton {
            objectName: "payoutSave"
            width: parent.width
            height: 50
            label: earnings.savingPayout ? "Saving\u2026" : "Save Payout Profile"
            enabledState: !earnings.savingPayout
            onClicked: {
                payoutSheet.close()
                earnings.savePayoutProfile({ account_holder_name: holder.text, bank_account_number: number.text, confirm_bank_account_number: confirm.text, ifsc_code: ifsc.text, bank_name: bank.text, branch_name: branch.text, pan_number: pan.text, upi_id: upi.text })
            }
        }
    }
}
