// The library window's private messages. They travel as queued calls on the
// user-interface thread; the numbers (WM_USER + 2000 and up) stay fixed
// because the posting and handling sides meet only through them.
#pragma once

namespace fm {

enum AppMessageId : int {
    MSG_HIGHLIGHT_EDIT = 1024 + 2000,  // param1: panel field
    MSG_GRAY_EDIT = 1024 + 2001,       // param1: panel field
    MSG_MOVE_FOLDER = 1024 + 2002,     // param1: target section (from 1); param2: folder (from 1)
    MSG_SELECT_NEW_FOLDER = 1024 + 2003,   // param1: section index (from 0)
    MSG_FIT_FOLDER_BUTTONS = 1024 + 2004,  // no parameters
    MSG_END_FOLDER_DRAG = 1024 + 2005,     // param1: folder index (from 0) on the active page
};

}  // namespace fm
