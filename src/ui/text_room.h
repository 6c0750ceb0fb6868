// Dialogs placed by coordinates keep the design's sizes while their texts
// fit. Where a label's or check box's text is wider than its place (a larger
// desktop font, another style), the text gets the room it needs.
#pragma once

#include <QString>

class QWidget;

namespace fm::dialogs {

// Widens each label and check box of `top` whose text does not fit to the
// text's width; widgets to its right in the same band move along, and the
// widgets around it grow as far as needed, `top` included. Widgets managed
// by a layout are left to it. Call it once `top` is laid out (its first
// showing). Returns whether anything grew.
bool giveTextRoom(QWidget* top);

// A label's text as shown: mnemonic markers gone, "&&" one ampersand.
QString shownText(QString text);

}  // namespace fm::dialogs
