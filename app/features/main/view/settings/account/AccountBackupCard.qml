import QtQuick
import QtQuick.Controls
import Quillmere

// The journal backup: every entry saved as one JSON file on this computer, and such a
// file brought back into the journal.
AccountCard {
    id: card
    required property AccountSettingsModel model
    objectName: "accountBackupCard"

    AccountCardHeading {
        icon: "\uf0ed"
        title: "Journal (JSON)"
        BusyIndicator { visible: card.model.backupBusy; running: visible; width: 20; height: 20 }
    }
    Text { width: parent.width; wrapMode: Text.Wrap; text: "Download saves all journal entries as one .json file. Upload imports that .json back into your cloud journal."; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
    Row {
        width: parent.width
        spacing: 10
        AccountButton { objectName: "accountBackupDownload"; width: (parent.width - 10) / 2; label: "Download"; filled: false; outlined: true; enabledState: !card.model.backupBusy; onClicked: card.model.runJournalExport() }
        AccountButton { objectName: "accountBackupUpload"; width: (parent.width - 10) / 2; label: "Upload"; enabledState: !card.model.backupBusy; onClicked: card.model.runJournalImport() }
    }
}
