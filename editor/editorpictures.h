#pragma once

#include <QIcon>

// The editor's own pictures: SVG files in pictures/, built into the library
// as resources.
namespace mv::editorpictures {

// The five record buttons, each a white symbol on a blue disc; the disabled
// look is the same symbol on a grey disc.
enum class Record { Add, Edit, Cancel, Delete, Save };
QIcon recordIcon(Record which);

// A picture of the formatting toolbar by its name: pictures/format-NAME.svg.
QIcon formatIcon(const char *name);

} // namespace mv::editorpictures
