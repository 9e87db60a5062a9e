// How check boxes and radio buttons are drawn: in the platform's proportions, which the dialog
// templates' sizes were made for.
#pragma once

class QStyle;

namespace vex::ui {

// The style for check box and radio button widgets (one per process, over the application's
// style): a 13-pixel indicator with a 3-pixel gap before the label, and a label slightly
// wider than the room left (the mapped fonts run a little wider than the templates' fonts)
// narrowed to fit instead of cut at the control's edge.
QStyle *CheckStyle();

}  // namespace vex::ui
