#pragma once

// The commands the main window hands on to the windows they open.

#include <QMetaType>
#include <QObject>

namespace mv {
Q_NAMESPACE

enum class WindowCommand {
    // The category name dialog; its mode string ("Add-<id>-<caption>",
    // "Edit-<id>-<caption>") travels with it.
    AddSubCategory,
    RenameCategory,
    // The selected node's category and everything below it; the node's
    // caption travels with it.
    DeleteCategory,
    // The editor; its mode string ("<category id>-Add-<word>",
    // "<document id>-Edit-none") travels with it.
    AddDocument,
    EditDocument,
    // The lookup window; nothing travels with it.
    OpenLookup,
    // The window for bringing back a backup; nothing travels with it.
    RestoreFromBackup,
};
Q_ENUM_NS(WindowCommand)

// The control that gives the command (N1, N2, N3, N7, DBGridEh1, N8, N9), for
// logs and tests.
inline const char *controlName(WindowCommand command)
{
    switch (command) {
    case WindowCommand::AddSubCategory:
        return "N1";
    case WindowCommand::RenameCategory:
        return "N2";
    case WindowCommand::DeleteCategory:
        return "N3";
    case WindowCommand::AddDocument:
        return "N7";
    case WindowCommand::EditDocument:
        return "DBGridEh1";
    case WindowCommand::OpenLookup:
        return "N8";
    case WindowCommand::RestoreFromBackup:
        return "N9";
    }
    return "";
}

} // namespace mv
