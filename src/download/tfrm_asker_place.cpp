// The download dialog's prepared download, its section and folder choice, and
// the settings and record it saves.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "download/asker_settings.h"
#include "download/checksum.h"
#include "download/tfrm_asker.h"
#include "library/catalogue.h"
#include "platform/qt_strings.h"

namespace fm {

// --- the prepared download and the defaults ---

void TfrmAsker::setPrepared(const PreparedDownload& prepared) {
    // A name the browser decided counts as chosen, so FileNameLearnt will not replace it with the
    // server's name.
    edtName_->setText(fromWireText(prepared.fileName));
    nameChosen_ = prepared.browserNamed;
    // Only the address and browser context are kept here. The folder, name and options are read
    // from the edits when the download starts.
    order_ = DownloadOrder::of(prepared);
    edtSource_->setEditText(fromWireText(prepared.fields.url));
    edtDesc_->setText(fromWireText(prepared.fields.description));
    // The page's checksum is offered when it is one the file can be checked against.
    const auto offered = parseChecksum(prepared.context.checksum);
    // parseChecksum yields nothing for a checksum it cannot read. In that case the field stays
    // empty, so it holds either checksumText's form or nothing.
    edtChecksum_->setText(offered ? fromWireText(checksumText(*offered)) : QString());
    edtChecksum_->setCursorPosition(0);  // its kind shows first
}

void TfrmAsker::prefill(const DownloadPrefill& p) {
    // Builds the same "\r"-joined tag, address and description payload that prepareDownload
    // parses, then sets the remaining three fields straight from the prefill.
    PreparedDownload prepared =
        prepareDownload(p.protocolTag + "\r" + p.url + "\r" + p.description);
    prepared.protocolTag = p.protocolTag;
    prepared.targetFileName = p.targetFileName;
    prepared.urlBase = p.urlBase;
    setPrepared(prepared);
    // SetDefaults puts the saved default section and folder back, so the section and folder named
    // in the prefill must be applied after it.
    SetDefaults();
    if (!p.section.empty()) {
        // The combo boxes list the catalogue's sections and folders in its order.
        const Catalogue catalogue;
        // headerNumber counts from 1 and the combo box counts from 0. For example, the third
        // section in the catalogue gives 3, which becomes index 2.
        cbSection_->setCurrentIndex(catalogue.headerNumber(p.section) - 1);
        // Called directly so the folder list belongs to the new section before a folder index is
        // chosen from it.
        cbSectionChange();
        if (!p.folder.empty())
            cbCategory_->setCurrentIndex(catalogue.categoryNumber(p.section, p.folder) - 1);
    }
    // A file listed in the library is continued under its own name.
    if (!p.fileName.empty())
        edtName_->setText(toQ(p.fileName));
    // Must come after setPrepared, which overwrites nameChosen_ with browserNamed. This call can
    // only add to that flag, never clear it.
    setOpenedFromLibrary(p.fromLibrary);
}

void TfrmAsker::SetDefaults() {
    SetDefaultPlace();
    const AskerDefaults d = readAskerDefaults();
    cbPrompt_->setChecked(d.promptIfNotOpened);
    // Only the first two characters are shown. A shorter or empty value passes through unchanged.
    meDays_->setText(fromWireText(d.promptDays.substr(0, 2)));
    cbAutoDelete_->setChecked(d.autoDelete);
    meDeleteDays_->setText(fromWireText(d.deleteDays.substr(0, 2)));
    cbEnableDetect_->setChecked(d.downloadDetect);
    // A saved index outside the list selects nothing (-1). For example, 5 with three entries gives
    // -1.
    cbOpenWhen_->setCurrentIndex(
        d.openWhen >= 0 && d.openWhen < cbOpenWhen_->count() ? static_cast<int>(d.openWhen) : -1);
    cbDetails_->setChecked(d.showDetails);
    cbDetailsClick();
    cbMinimize_->setChecked(d.autoMinimize);
    cbClose_->setChecked(d.autoClose);
    cbPaste_->setChecked(d.autoPaste);
    cbPromptDone_->setChecked(d.promptDone);
    // Without a configured scanner the box is disabled, but it still shows the saved choice, which
    // currentRecord and currentSettings read.
    cbAutoScan_->setEnabled(d.scannerConfigured);
    cbAutoScan_->setChecked(d.scanWhenDone);
}

void TfrmAsker::SetDefaultPlace() {
    const AskerPlace place = readDefaultPlace();
    // Rebuilt from the saved place each time, so a section made by NewSectCat appears in the list.
    cbSection_->clear();
    for (const auto& name : place.sections)
        cbSection_->addItem(fromWireText(name));
    // When called from SetDefaults, this flag is set again straight afterwards from the defaults'
    // own value.
    cbEnableDetect_->setChecked(place.downloadDetect);
    // The section is selected and its folders filled before folderIndex is applied to that list.
    cbSection_->setCurrentIndex(place.sectionIndex);
    cbSectionChange();
    cbCategory_->setCurrentIndex(place.folderIndex);
}

void TfrmAsker::cbSectionChange() {
    cbCategory_->clear();
    // With no section selected, the folder list stays empty and its index is -1.
    if (cbSection_->currentIndex() < 0)
        return;
    for (const auto& name : foldersOf(fromQ(cbSection_->currentText())))
        cbCategory_->addItem(fromWireText(name));
    if (cbCategory_->count() > 0)
        cbCategory_->setCurrentIndex(0);
}

AskerSettings TfrmAsker::currentSettings() const {
    AskerSettings s;
    // An index of -1, meaning nothing selected, is saved as it is.
    s.openWhen = cbOpenWhen_->currentIndex();
    s.sectionIndex = cbSection_->currentIndex();
    s.folderIndex = cbCategory_->currentIndex();
    s.downloadDetect = cbEnableDetect_->isChecked();
    s.showDetails = cbDetails_->isChecked();
    s.autoMinimize = cbMinimize_->isChecked();
    s.autoClose = cbClose_->isChecked();
    s.autoPaste = cbPaste_->isChecked();
    s.promptDone = cbPromptDone_->isChecked();
    s.promptIfNotOpened = cbPrompt_->isChecked();
    s.promptDays = fromQ(meDays_->text());
    s.autoDelete = cbAutoDelete_->isChecked();
    s.deleteDays = fromQ(meDeleteDays_->text());
    s.scanWhenDone = cbAutoScan_->isChecked();
    return s;
}

// Only the description, source and per-file options go here. The section, folder and name reach
// downloads().add separately.
DownloadRecord TfrmAsker::currentRecord() const {
    DownloadRecord r;
    r.desc = fromQ(edtDesc_->text());
    r.source = fromQ(edtSource_->currentText());
    r.openWhen = cbOpenWhen_->currentIndex();
    r.prompt = cbPrompt_->isChecked();
    r.promptDays = fromQ(meDays_->text());
    r.autoDelete = cbAutoDelete_->isChecked();
    r.deleteDays = fromQ(meDeleteDays_->text());
    r.scanWhenDone = cbAutoScan_->isChecked();
    return r;
}

void TfrmAsker::SaveSettings() {
    saveAskerSettings(currentSettings());
}

// Covers both this dialog's own transfer state and a list entry that is still queued or running,
// including a watched one.
bool TfrmAsker::placeFixed() const {
    return machine_.transferring() || transferBusy();
}

void TfrmAsker::SetDetailsState(bool enabled) {
    // cmdOKClick disables these as a download starts; showTransferStopped and EndDownload enable
    // them again.
    for (QWidget* w : std::initializer_list<QWidget*>{edtDesc_, edtName_, edtSource_, cmdBookMarks_,
                                                      cbOpenWhen_, cmdSection_, cbSection_,
                                                      cmdFolder_, cbCategory_, edtChecksum_})
        w->setEnabled(enabled);
}

void TfrmAsker::NewSectCat(bool section) {
    // A running download's place is fixed: its file and its record go there.
    if (placeFixed())
        return;
    if (section) {
        if (hooks_.newSection)
            hooks_.newSection();
        SetDefaultPlace();
        // Selects the last section in the reloaded list, whatever the section dialog did.
        cbSection_->setCurrentIndex(cbSection_->count() - 1);
        cbSectionChange();
        return;
    }
    // The folder it creates comes back through selectNewFolder.
    if (hooks_.newFolder)
        hooks_.newFolder(cbSection_->currentIndex());
}

void TfrmAsker::selectNewFolder(int sectionIndex) {
    if (!isVisible() || placeFixed())
        return;
    SetDefaultPlace();
    // An index past the list selects nothing. cbSectionChange then leaves the folders empty, so
    // the next line's index is -1 too.
    cbSection_->setCurrentIndex(sectionIndex < cbSection_->count() ? sectionIndex : -1);
    cbSectionChange();
    // The folder list follows the catalogue's order, so the newest folder is expected last.
    cbCategory_->setCurrentIndex(cbCategory_->count() - 1);
}

}  // namespace fm
