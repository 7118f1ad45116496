// Shared steps of the tests that drive the real main window: choosing rows by their stored
// names and deleting them through the Delete button's drop-down.
#pragma once
#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>
#include <string>

#include "app/window/MainUnit.h"

namespace apptest {

// Selects the rows whose stored name is `stored`, and no others.
inline void SelectStored(TMainForm& form, const std::string& stored) {
    form.ZipList()->clearSelection();
    for (size_t i = 0; i < form.Rows.size(); ++i)
        if (form.Rows[i].StoredName() == stored)
            form.ZipList()->selectionModel()->select(form.ZipList()->model()->index(int(i), 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Deletes the selected entries as the Delete button's drop-down does.
inline void DeleteSelected(TMainForm& form) {
    for (QAction* a : form.DeleteMenu()->actions())
        if (a->objectName() == "pmiDeleteSelected") a->trigger();
}

} // namespace apptest
