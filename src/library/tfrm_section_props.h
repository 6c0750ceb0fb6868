// The Properties dialog of a section or a folder: name, type, location, the
// number of folders or files, a folder's total size and its icon, which can be
// changed here. Created once and reused.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace fm {

class FolderIconSet;
class IconChooser;

class TfrmSectionProps : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmSectionProps(QWidget* parent = nullptr);
    ~TfrmSectionProps() override;

    void setHelpOpener(std::function<void()> opener) { openHelp_ = std::move(opener); }

    // Fills the dialog for a section: location "No Data" when empty, the
    // folder count as stored.
    void prepareSection(const QString& name, const QString& location, const QString& count);
    // Fills it for a folder: its files, their size and the icon chooser with
    // `icon` selected.
    void prepareFolder(const QString& name, const QString& location, const QString& files,
                       const QString& space, const FolderIconSet& icons, int icon);
    // Shows the prepared dialog modally; returns the dialog result.
    int run() { return exec(); }
    // The icon chosen for a folder (-1 when none).
    int selectedIcon() const;

  protected:
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void iconClicked();

    std::function<void()> openHelp_;
    const FolderIconSet* icons_ = nullptr;
    int lastChosen_ = -1;  // kept when closing empties the list
    QLabel* imgSection_;
    QLabel* imgIcon_;
    QLineEdit* edtName_;
    QLabel* typeLabel_;
    QLabel* lblType_;
    QLabel* locationLabel_;
    QLineEdit* edtLocation_;
    QLabel* lblNumberDesc_;
    QLabel* lblNumber_;
    QLabel* lblSpaceDesc_;
    QLabel* lblSpace_;
    QLabel* lblIcon_;
    IconChooser* lvIcon_;
    QPushButton* cmdOK_;
};

}  // namespace fm
