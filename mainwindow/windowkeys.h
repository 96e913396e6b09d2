#pragma once

// The keys people try first in the main window, each doing what a button
// or a menu entry of the window does already (nothing new behind them):
//   Ctrl+N  a new document in the selected category ("增加该类文章")
//   Ctrl+F  the search box shown, with the focus and its text selected
//   F2      the selected category renamed ("修改名称")
//   Delete  in the tree: the selected category deleted ("删除该级", with
//           its questions); elsewhere (the search box) Delete stays the
//           editing key it is
//   F5      the tree read again, the index caught up with other programs'
//           changes, the same category selected and listed again (or the
//           search run again)

class TfmDocumentList;

namespace mv {

// Adds the keys to the window, as actions named KeyNewDocument,
// KeyFind, KeyRename, KeyDelete and KeyReload.
void addWindowKeys(TfmDocumentList &w);

// F5's work: reads the tree again and shows what was shown.
void reloadWindow(TfmDocumentList &w);

} // namespace mv
