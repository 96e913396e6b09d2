#pragma once

#include "files/drafts.h"

#include <QString>

#include <functional>

namespace mv {

// At start, once the main window is up: each draft of unsaved work that an
// earlier run of this database left (see files/drafts.h) is offered in a
// question box naming its title and time, to open in an editor (open gets
// its file and content) or to throw away after a second question; "later"
// leaves it for the next start. Drafts of other databases are left alone;
// draft files that cannot be read are named with the reason, and left.
// Returns how many drafts were offered.
int offerDrafts(const QString &database, const DraftFolder &folder,
                const std::function<void(const QString &file, const Draft &draft)> &open);

} // namespace mv
