// What the New Section and New Folder dialogs need of the library window:
// its sidebar pages, its folder icons, and the updates after a creation.
// The library window implements it; tests may use a stand-in.
#pragma once

#include <QString>

#include "library/section_folder_ops.h"

namespace fm {

class FolderIconSet;

class LibraryWindowHost {
  public:
    virtual ~LibraryWindowHost() = default;
    // Caption of sidebar page `index` (from 0); empty when there is none.
    virtual QString pageCaption(int index) const = 0;
    // The folder icon image list, loaded first when it is empty.
    virtual const FolderIconSet& folderIcons() = 0;
    // A section was appended: add its page, make it active and current, and
    // show it.
    virtual void sectionCreated(const CreatedSection& section) = 0;
    // A folder was appended: add its button, enable the folder renames, make
    // its section active when it is not, and make the folder current. Also
    // tells an open download dialog (MSG_SELECT_NEW_FOLDER).
    virtual void folderCreated(const CreatedFolder& folder) = 0;
};

}  // namespace fm
