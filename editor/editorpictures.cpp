/*
 * Builds icons from the SVG resources under :/editor/, registering the resource bundle before each
 * path is formed; record icons take a separate picture for the disabled state.
 */
#include "editorpictures.h"

// A static library's resources are registered by name before their first
// use.
static void registerPictures() { Q_INIT_RESOURCE(editor); }

namespace mv::editorpictures {

namespace {

QString picture(const QString &name)
{
    registerPictures();
    return QStringLiteral(":/editor/") + name + QStringLiteral(".svg");
}

} // namespace

QIcon recordIcon(Record which)
{
    // Indexed by the enum's value, so this order must follow Record: Add is 0 and gives
    // record-add.svg.
    static const char *const names[] = {"add", "edit", "cancel", "delete", "save"};
    const QString name = QStringLiteral("record-") + QLatin1String(names[static_cast<int>(which)]);
    QIcon icon;
    icon.addFile(picture(name), QSize(), QIcon::Normal);
    icon.addFile(picture(name), QSize(), QIcon::Active);
    icon.addFile(picture(name + QStringLiteral("-disabled")), QSize(), QIcon::Disabled);
    return icon;
}

QIcon formatIcon(const char *name) { return QIcon(picture(QStringLiteral("format-") + QLatin1String(name))); }

} // namespace mv::editorpictures
