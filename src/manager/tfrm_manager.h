// The library window: the sidebar of sections and folders (Nav), the file
// pane of the current folder (FEDownloads) and, above it, the information
// panel with the selected file's record, edited in place.
//
// The window is created once at start-up (FormCreate) and then only shown
// and hidden. What it looks at (section, folder, record) is held by the
// LibrarySession it is given; requests to other windows leave as signals,
// connected at start-up.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <string>

#include "library/download_prefill.h"
#include "library/library_session.h"
#include "library/library_view.h"
#include "library/library_window_host.h"
#include "manager/file_actions.h"
#include "manager/nav_pane.h"
#include "manager/record_panel.h"
#include "platform/folder_icons.h"
#include "report/folder_report.h"

class QAction;
class QActionGroup;
class QBoxLayout;
class QCheckBox;
class QFrame;
class QToolBar;
class QToolButton;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QWidget;

namespace fm {

class Clock;
class FilePane;
class PanelLineEdit;
class PanelMemo;
class Prompter;
class Shell;
class TfrmCategory;
class TfrmDelete;
class TfrmNewSection;
class TfrmSectionProps;

// The dialogs the library window opens, each asked for when needed; a
// provider that is not set, or answers null, leaves the command undone
// (the delete and properties dialogs are then made by the window itself).
struct ManagerDialogs {
    std::function<TfrmNewSection*()> newSection;
    std::function<TfrmCategory*()> newFolder;
    std::function<TfrmDelete*()> confirmDelete;
    std::function<TfrmSectionProps*()> properties;
};

class TfrmManager : public QMainWindow, public LibraryView, public LibraryWindowHost {
    Q_OBJECT
  public:
    TfrmManager(LibrarySession& session, Prompter& prompter, Shell& shell, const Clock& clock,
                QWidget* parent = nullptr);
    ~TfrmManager() override;

    LibrarySession& session() const { return session_; }
    void setDialogs(ManagerDialogs dialogs) { dialogs_ = std::move(dialogs); }
    // A folder dropped on another section's caption: move folder
    // `folderNumber` (from 1) of the active page to section `targetSection`
    // (from 1). Default: MoveCatToSection.
    void setMoveFolderHandler(std::function<void(int targetSection, int folderNumber)> handler);
    // Where the drop menu is asked (tests script it); default: pmFileDrop
    // at the mouse pointer.
    void setDropMenuChooser(std::function<DropChoice()> chooser);
    // Asked before the window closes; false keeps it open. Default: it closes.
    void setCloseQuery(std::function<bool()> mayClose) { closeQuery_ = std::move(mayClose); }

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
    // The info file the panel's record is written to; empty when the panel shows no
    // file of the folder on the current page.
    std::string panelWriteTarget() const;

    // --- navigation operations ---
    void PopulateImageList();
    void PopulateHeaders();
    NavPage* AddSectionPage(const QString& name);
    FolderButton* AddFolderButton(int pageIndex, const QString& name, int icon);
    void HeadClick(NavPage* page);
    void CatClick();
    void SimulateFolderPress(FolderButton* button);
    // Mouse pressed on a page caption: saves the panel, focus to the file
    // pane, the page becomes current. A press with any button on a page that
    // is not shown shows it at once (HeadClick), so the section, its location
    // and the current folder always belong together; the click that may
    // follow a left press then has nothing left to do. A click on the shown
    // page starts it afresh from its first folder.
    void NavCaptionPress(NavPage* page, Qt::MouseButton button = Qt::LeftButton);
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

    // --- file actions ---
    void PopupMenu1Popup();
    // "Show in Folder": the file manager shows the selection, or the folder
    // opens when no file manager answers.
    void showInFolder();
    void mnuScanClick();
    void mnuRecBinClick();
    void N17Click();
    void DelFile(bool recycle);
    void mnuPropsClick();
    void tbPropsClick();
    void SourceClick();
    void mnuGoThereClick() { SourceClick(); }
    // Drops on the file pane, on the navigation pane (pointerFolder), and
    // elsewhere on the window.
    void DropFile2DropFiles(const QStringList& paths);
    void DropFile1DropFiles(const QStringList& paths);
    void WindowDropFiles(const QStringList& paths);
    DropChoice askDropMenu();

    // --- deleting, moving and inspecting sections and folders ---
    void DelCat();
    void DelSection();
    void MoveCatToSection(int targetSection, int folderNumber);
    void ShowSectionProperties();
    void ShowFolderProperties();

    // Opening either report menu: the four report commands are enabled only
    // while there is a section and the file pane lists a file.
    void CheckPrintMenu();

    // --- tool bar and view ---
    void GetToolBar();
    void GetVisibleButtons();
    void mnuShowLabelsClick();
    void mnuLeftClick();
    void mnuRightClick();
    void mnuTopClick();
    void mnuBottomClick();
    void GetProperWidth();
    void WriteToolBarSettings(bool labels, int align);
    void WriteStyle();
    // The four view-style commands (dlmain::ViewStyle values).
    void viewStyleCommand(int style);
    // Applies the Options dialog's tool bar settings (the bar shows again).
    void applyToolbarSettings();
    bool toolLabelsOn() const;
    Qt::ToolBarArea toolBarEdge() const;
    PanelValues panelValues() const;

    // What a report covers: the current section and folder and the files the
    // pane lists, in the pane's order.
    ReportSubject reportSubject() const;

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

  signals:
    // The Options dialog on a page of TfrmPreferences; page < 0: the dialog
    // as it is, modal.
    void optionsRequested(int page);
    // "&Print a Report" (true) and "&Save a Report" (false).
    void reportRequested(bool print);
    // "&About".
    void aboutRequested();
    // The Source link of a program or archive: a download dialog filled so.
    void downloadRequested(const fm::DownloadPrefill& prefill);
    // A folder was created in section `sectionIndex` (from 0); an open
    // download dialog adopts it.
    void newFolderCreated(int sectionIndex);
    // The window is closing: its place is saved with the tray's.
    void closing();
    // "New &Download..." and "&Downloads".
    void newDownloadRequested();
    void downloadsRequested();
    // A link dropped on the window: a download of it.
    void addressDropped(const QString& url);
    // "Resume" on the panel of a partial download: the file `fileName` of
    // folder `folder` in section `section` is to be downloaded on.
    void resumeIncompleteRequested(const QString& section, const QString& folder,
                                   const QString& fileName);

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    // The desktop's "Open With" and "Show in Folder" entries, for the selection.
    void updateDesktopEntries(bool on);
    QStringList selectedPaths() const;
    void buildMenus();
    void buildPanel(QWidget* host);
    void wireNav();
    void setCurrentFolder(FolderButton* button);
    void showSection(NavPage* page);
    // The names of the files still in the shown folder directory: a file deleted while the
    // panel showed it gets no record back.
    std::vector<std::string> presentRecordNames(const QStringList& names) const;
    void enableFolderEntries(bool on);
    void selectFirstAndShow();
    void showRenameBox(bool section);
    void hideRenameBox();
    void panelFieldFocusIn(QWidget* field);
    void panelFieldFocusOut(QWidget* field);
    void panelFieldMousePress();
    void panelKeyRelease(QWidget* field, int key);
    void cbDeleteClick();
    void cmdResumeClick();
    void showIncompleteMark(const PanelRecord& record, qsizetype selectedCount);
    void showChecksum(const PanelRecord& record);
    void FEDownloadsLoaded();
    void panelLabelClick();
    void styleSource();
    int fieldId(QWidget* field) const;
    QWidget* fieldById(int id) const;
    bool folderOnCurrentPage() const;
    void reportWriteError(const std::exception& e);
    void applyViewStyle();
    void buildFileMenus(QMenu* file, QMenu* edit);
    void buildToolBar();
    void fileKey(QKeyCombination key);
    void chooseNextFolder(NavPage* page, int folderNumber);
    // Button `index` of the page becomes the current folder; none (index < 0):
    // the section alone is current.
    void selectFolderAt(NavPage* page, int index);
    void placeToolBar(Qt::ToolBarArea edge);
    // Docks the bar on `area`, checks its menu item and stores the alignment (1..4).
    void dockToolBar(Qt::ToolBarArea area, QAction* item, int align);
    void layoutToolBar();
    void writeToolSetting(const std::function<void()>& write);
    ToolbarButtons shownButtons() const;
    void openOptions(int page);
    void openReport(bool print);
    int sectionNumberOf(const NavPage* page) const;
    // The button's folder as the catalogue names it; empty for an unnamed entry.
    std::string folderNameOf(const FolderButton* button) const;
    QString folderPathOf(const FolderButton* button) const;

    // Deferred on the window's thread, after the events already queued.
    void later(std::function<void()> work);
    // The current section and folder of the session follow the sidebar's.
    void setCurrentSection(NavPage* page);
    void syncSession();

    LibrarySession& session_;
    ManagerDialogs dialogs_;
    Prompter& prompter_;
    std::function<bool()> closeQuery_;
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
    QLabel* descriptionLabel_;
    PanelLineEdit* edtDescription_;
    QLabel* sourceLabel_;
    QLabel* sourceGap_;
    PanelLineEdit* edtSource_;
    QCheckBox* cbDelete_;
    PanelLineEdit* meDelete_;
    QLabel* daysLabel_;
    QLabel* lblDeletion_;
    // A partial download: how much of it is in, and the way to go on.
    QWidget* incompleteRow_;
    QLabel* lblIncomplete_;
    QPushButton* cmdResume_;
    QLabel* downloadedLabel_;
    QLabel* lblDateDownloaded_;
    QLabel* openedLabel_;
    QLabel* lblLastOpened_;
    QLabel* virusCheckedLabel_;
    QLabel* lblVChecked_;
    // What the file was checked against when downloaded, and whether it matched.
    QLabel* lblChecksumCaption_;
    QLabel* lblChecksum_;
    QLabel* notesLabel_;
    QWidget* notesSpacer_;
    PanelMemo* mmoNotes_;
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
    // Highlights queued before the panel was grayed must not light it again.
    int grayGeneration_ = 0;
    QPointer<FolderButton> currentFolder_;
    QPointer<FolderButton> pointerFolder_;
    // The page a left press has just shown; its click is then already done.
    QPointer<NavPage> shownByPress_;
    bool folderDragActive_ = false;
    bool editingSource_ = false;  // the source field was opened for editing
    int suspendSelection_ = 0;
    std::string lastWriteError_;
    bool reporting_ = false;
    std::function<void(int, int)> moveFolder_;
    std::function<DropChoice()> dropChooser_;

    // File menu and drop menu.
    QMenu* fileMenu_;
    QAction* mnuOpen_;
    QMenu* mnuDelete_;
    QAction* mnuRecBin_;
    QAction* permanentDeleteAction_;
    QAction* mnuScan_;
    QAction* mnuProps_;
    // The desktop's entries, in the menu while Options' "ShowMenu" is on.
    QAction* desktopSeparator_;
    QMenu* mnuOpenWith_;
    QAction* mnuShowInFolder_;
    QMenu* pmFileDrop_;
    // The view-style items: file menu copy and tool button copy, by style.
    QAction* styleItems_[2][4] = {};

    // Tool bar.
    QToolBar* cb_;
    QWidget* toolBar_;
    QBoxLayout* toolLayout_;
    QToolButton* tbNew_;
    QToolButton* tbDelete_;
    QToolButton* tbProps_;
    QToolButton* tbStyle_;
    QToolButton* tbReport_;
    QFrame* programsSeparator_;
    QToolButton* tbBrowser_;
    QToolButton* tbScanner_;
    QFrame* optionsSeparator_;
    QToolButton* tbOptions_;
    QToolButton* tbHelp_;
    QMenu* pmToolBar_;
    QAction* mnuShowLabels_;
    QAction* mnuLeft_;
    QAction* mnuRight_;
    QAction* mnuTop_;
    QAction* mnuBottom_;
    // "&Print a Report" and "&Save a Report" of the File menu, then of the tool button.
    QAction* reportActions_[4] = {};
    QAction* tbDeleteSection_;
    QAction* tbDeleteFolder_;
    bool labels_ = true;
    Qt::ToolBarArea edge_ = Qt::TopToolBarArea;
    int barExtent_ = 39;    // height at the top or bottom, width at the sides
    int checkedStyle_ = 0;  // the checked view style (dlmain::ViewStyle), 0 none
};

}  // namespace fm
