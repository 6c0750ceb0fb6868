// The Confirm Delete dialog of a section: which parts of the section go.
// Created once and reused, so the boxes keep the user's last choice.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace fm {

struct SectionDeleteOptions;

class TfrmDelete : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmDelete(QWidget* parent = nullptr);
    ~TfrmDelete() override;

    // F1: opens the help file.
    void setHelpOpener(std::function<void()> opener) { openHelp_ = std::move(opener); }

    // Sets the captions for the section and shows the dialog modally.
    // Returns the dialog result.
    int ShowFor(const QString& section);
    // The captions alone.
    void prepare(const QString& section);
    SectionDeleteOptions options() const;

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    std::function<void()> openHelp_;
    QLabel* lblCaption_;
    QCheckBox* cbSectionInfo_;
    QCheckBox* cbCategory_;
    QCheckBox* cbFolders_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
};

}  // namespace fm
