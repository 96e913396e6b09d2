#pragma once

// The editor's usual keys, each doing what a button of the window does:
//   Ctrl+S  保存, when it is enabled
//   Ctrl+P  the print button
//   Escape  closes as the close box does: with the question about unsaved
//           work (TfmTemp::keyPressEvent)

class TfmTemp;

namespace mv {

// Adds Ctrl+S and Ctrl+P to the window, as actions named KeySave and
// KeyPrint; they also work while the editing surface has the focus.
void addEditorKeys(TfmTemp &ed);

} // namespace mv
