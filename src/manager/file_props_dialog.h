// The properties of one file or directory, in a small dialog of our own (the
// desktop offers no property sheet to call up): name, location, type, size,
// dates and permissions. Shown modeless, owned by the library window, and
// deleted when closed.
#pragma once

#include <QDialog>
#include <QFileDevice>

namespace fm {

class FilePropsDialog : public QDialog {
    Q_OBJECT
  public:
    FilePropsDialog(const QString& path, QWidget* owner);
    QString path() const { return path_; }

  private:
    QString path_;
};

// "rwxr-x---" style text of a file's permissions.
QString permissionsText(QFileDevice::Permissions p);

}  // namespace fm
