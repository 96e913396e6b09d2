#pragma once

// The editor's usual keys, each doing what a button of the window does:
//   Ctrl+S  保存, when it is enabled
//   Ctrl+P  the print button
//   Ctrl+F  the find bar, with the focus in its field
//   F3, Shift+F3  the next and the previous match of what the bar holds
//           (with nothing in it, the bar)
//   Escape  closes as the close box does: with the question about unsaved
//           work (TfmTemp::keyPressEvent)

class TfmTemp;

namespace mv {

// Adds Ctrl+S, Ctrl+P, Ctrl+F, F3 and Shift+F3 to the window, as actions
// named KeySave, KeyPrint, KeyFind, KeyFindNext and KeyFindPrevious; they
// also work while the editing surface has the focus.
void addEditorKeys(TfmTemp &ed);

} // namespace mv
