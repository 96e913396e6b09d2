#pragma once

// The program speaks Chinese whatever the user's locale: its own texts are
// Chinese, so the toolkit's (the standard buttons, the colour, file and
// print dialogs, the web engine's menus) are made Chinese too, from Qt's own
// translations (Debian's qt6-translations-l10n).

class QCoreApplication;

namespace mv {

// Loads and installs the toolkit's Chinese translations into app; returns
// how many of them were found (none when the package is missing: the
// toolkit's texts then stay English, and nothing else changes).
int speakChinese(QCoreApplication &app);

} // namespace mv
