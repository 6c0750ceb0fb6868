// The folder icon set: icons selected by number 0..NumIcons-1, 32x32 images
// whose index equals the icon number.
//
// dlmain.ini [Main]: "IconFile" (default "icons.dll", relative to the profile
// directory unless absolute) and "NumIcons" (default 62), both read only.
//
// Sources, in order:
//  - IconFile names an existing icon list of ours: a text file, one icon per
//    line in icon-number order. Lines starting with '#' are comments and
//    count for nothing; an empty line keeps its number with the neutral icon.
//    A line "theme:<name>" takes the freedesktop theme icon of that name; any
//    other line is an image file (absolute, or relative to the list's
//    directory). An entry that does not load gets the neutral icon.
//  - IconFile is the default name and no such file exists (always the case
//    on a fresh install): the built-in set, a theme icon where one suits the
//    meaning with a drawn fallback, so the default folders look right
//    (Productivity 39, Games 46, Utilities 1, Applications 21, School 15,
//    Office 30, Home 32, FTP Files 3, E-Mail Files 44, Web Files 43).
//  - Anything else (missing file, a binary file, numbers beyond a short
//    list): the neutral icon for each number not covered. Never fails.
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

namespace fm {

class FolderIconSet {
  public:
    static constexpr int kDefaultCount = 62;
    static constexpr int kIconSize = 32;

    // Reads IconFile and NumIcons from dlmain.ini of the profile and loads
    // every icon (NumIcons below 0 counts as 0).
    static FolderIconSet load();
    // Loads from an explicit file and count (the file may be empty: built-ins).
    static FolderIconSet loadFrom(const QString& iconFile, int count);

    int count() const { return static_cast<int>(pixmaps_.size()); }
    // The 32x32 image of an icon number; the neutral icon outside 0..count-1.
    QPixmap pixmap(int number) const;
    QIcon icon(int number) const { return QIcon(pixmap(number)); }
    // All images in number order (image index = icon number).
    const QList<QPixmap>& pixmaps() const { return pixmaps_; }

    // The built-in icon of a number (theme icon or drawn fallback).
    static QPixmap builtIn(int number);
    // The drawn fallback alone, without asking the theme.
    static QPixmap drawn(int number);
    // The neutral icon shown when an icon cannot be had.
    static QPixmap neutral();

  private:
    QList<QPixmap> pixmaps_;
};

}  // namespace fm
