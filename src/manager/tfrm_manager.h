// The library window: the sidebar of sections and folders (Nav), the file
// pane of the current folder (FEDownloads) and, above it, the information
// panel with the selected file's record, edited in place.
//
// The window is created once at start-up (FormCreate) and then only shown
// and hidden. Deferred work travels as the private messages of
// manager/app_messages.h, queued on the window's thread and handled by
// AppMessage.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <string>

#include "library/library_view.h"
#include "library/library_window_host.h"
#include "manager/nav_pane.h"
#include "manager/record_panel.h"
#include "platform/folder_icons.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QWidget;

namespace fm {

class Clock;
class FilePane;
class PanelLineEdit;
class PanelMemo;
class Prompter;
class Shell;

class TfrmManager : public QMainWindow, public LibraryView, public LibraryWindowHost {
    Q_OBJECT
  public:
    TfrmManager(Prompter& prompter, Shell& shell, const Clock& clock, QWidget* parent = nullptr);
    ~TfrmManager() override;

    // The one library window of the program, or null.
    static TfrmManager* instance();

    // --- hooks set by the windows built around this one ---
    // Shows the Options dialog on its Download page (asked at a later start
    // when no connection speed is stored). Default: nothing.
    static void setOptionsDownloadPageOpener(std::function<void()> opener);
    // MSG_SELECT_NEW_FOLDER: a folder was created in section `sectionIndex`
    // (from 0); the current download dialog adopts it when it is visible.
    static void setSelectNewFolderHandler(std::function<void(int sectionIndex)> handler);
    // MSG_MOVE_FOLDER: move folder `folderNumber` (from 1) of the active page
    // to section `targetSection` (from 1). Default: nothing.
    void setMoveFolderHandler(std::function<void(int targetSection, int folderNumber)> handler);

    // Creation: the default library on the first run; on later runs the
    // sidebar from the catalogue, the connection-speed question and the
    // housekeeping scan.
    void FormCreate();

    // --- navigation state ---
    NavPane* nav() const { return Nav_; }
    FilePane* filePane() const { return FEDownloads_; }
    NavPage* currentSection() const { return currentSection_; }
    QString currentSectionLocation() const { return currentSectionLocation_; }
    FolderButton* currentFolder() const { return currentFolder_; }
    FolderButton* pointerFolder() const { return pointerFolder_; }
    bool folderDragActive() const { return folderDragActive_; }
    // The current folder's info file; empty when no folder is current.
    std::string currentInfoFile() const;

    // --- navigation operations ---
    void PopulateImageList();
    void PopulateHeaders();
    NavPage* AddSectionPage(const QString& name);
    FolderButton* AddFolderButton(int pageIndex, const QString& name, int icon);
    void HeadClick(NavPage* page);
    void CatClick();
    void SimulateFolderPress(FolderButton* button);
    // Mouse pressed on a page caption: saves the panel, focus to the file
    // pane, the page becomes current; a click then activates it (HeadClick).
    void NavCaptionPress(NavPage* page);
    void NavCaptionClick(NavPage* page);
    // Drops of a dragged folder button.
    void FolderDropOnFolder(int sourceIndex, FolderButton* target);
    void FolderDropOnCaption(int sourceIndex, NavPage* page);
    bool FolderDragOverCaption(NavPage* page);

    // --- section and folder commands ---
    void mnuNewSectionClick();
    void mnuNewFolderClick();
    void mnuRenameSectionClick();
    void mnuRenameFolderClick();
    void RenameHeader(const QString& newName);
    void RenameCategory(const QString& newName);
    QLineEdit* renameBox() const { return edtRename_; }

    // --- file pane and information panel ---
    void UpdateInfo();
    void WriteSettings();
    void DoWrite();
    void MultiWrite();
    void WriteSingle(PanelField field);
    void ClearAll(bool disable);
    void ReEnable();
    void GrayAll();
    void DoHighLight(QWidget* field);
    void DoGray(QWidget* field);
    void FEDownloadsMouseDown();
    void FEDownloadsSelectionChange();
    void mnuRefreshClick();
    void mnuOpenClick();
    void AfterDelete();
    PanelValues panelValues() const;

    // The private messages; each runs later on the window's thread.
    void postAppMessage(int message, int param1 = 0, int param2 = 0);
    void AppMessage(int message, int param1, int param2);

    // --- LibraryView ---
    bool isShowing() const override;
    std::string firstSelectedFileName() const override;
    void refreshKeepingSelection() override;
    void updateAfterDeletion() override;
    void clearAutoDeleteBox() override;
    void showVirusChecked(const std::string& date) override;

    // --- LibraryWindowHost ---
    QString pageCaption(int index) const override;
    const FolderIconSet& folderIcons() override;
    void sectionCreated(const CreatedSection& section) override;
    void folderCreated(const CreatedFolder& folder) override;

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void buildMenus();
    void buildPanel(QWidget* host);
    void wireNav();
    void setCurrentFolder(FolderButton* button);
    void enableFolderEntries(bool on);
    void selectFirstAndShow();
    void showRenameBox(bool section);
    void hideRenameBox();
    void panelFieldFocusIn(QWidget* field);
    void panelFieldFocusOut(QWidget* field);
    void panelFieldMousePress();
    void panelKeyRelease(QWidget* field, int key);
    void cbDeleteClick();
    void panelLabelClick();
    void styleSource();
    int fieldId(QWidget* field) const;
    QWidget* fieldById(int id) const;
    bool folderOnCurrentPage() const;
    void reportWriteError(const std::exception& e);
    void applyViewStyle();

    Prompter& prompter_;
    Shell& shell_;
    const Clock& clock_;
    FolderIconSet icons_;

    NavPane* Nav_;
    QSplitter* splitter_;
    FilePane* FEDownloads_;
    QLineEdit* edtRename_;
    bool renamingSection_ = false;

    QLabel* pnlCategory_;
    QWidget* pnlInfo_;
    QLabel* Label2_;
    PanelLineEdit* edtDescription_;
    QLabel* Label4_;
    QLabel* Label7_;
    PanelLineEdit* edtSource_;
    QCheckBox* cbDelete_;
    PanelLineEdit* meDelete_;
    QLabel* Label6_;
    QLabel* lblDeletion_;
    QLabel* Label5_;
    QLabel* lblDateDownloaded_;
    QLabel* Label3_;
    QLabel* lblLastOpened_;
    QLabel* Label8_;
    QLabel* lblVChecked_;
    QLabel* Label1_;
    QWidget* notesSpacer_;
    PanelMemo* mmoNotes_;
    QLabel* lblFilename_;
    QMenu* pmGoThere_;

    QMenu* mnuFileNew_;
    QAction* mnuNewSection_;
    QAction* mnuNewFolder_;
    QAction* mnuRenameSection_;
    QAction* mnuRenameFolder_;
    QAction* mnuDeleteSection_;
    QAction* mnuDeleteFolder_;
    QAction* mnuRefresh_;
    QMenu* pmNav_;
    QMenu* pmButton_;
    QAction* pmButtonRename_;

    QPointer<NavPage> currentSection_;
    QString currentSectionLocation_;
    QPointer<FolderButton> currentFolder_;
    QPointer<FolderButton> pointerFolder_;
    bool folderDragActive_ = false;
    int suspendSelection_ = 0;
    std::string lastWriteError_;
    bool reporting_ = false;
    std::function<void(int, int)> moveFolder_;
};

}  // namespace fm
