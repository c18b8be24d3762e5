#pragma once
// "以前的版本": the versions of one file or folder in the scanned volume and its shadow copies,
// equal contents once, each previewable and copyable.
#include "tree/Node.h"
#include "vss/PathVersions.h"

#include <QDialog>
#include <QTemporaryDir>
#include <vector>

namespace Ui {
class VersionsWindow;
}
class QTableWidget;
struct Recovery;

class VersionsWindow : public QDialog {
    Q_OBJECT
public:
    // Reads the versions of `path` (relative to the volume root) of the volume of list row `row`.
    VersionsWindow(Recovery &r, int row, const QString &path, QWidget *parent = nullptr);
    ~VersionsWindow() override;

    QTableWidget *table() const;
    // Where the selected version's copy lies in the work folder; empty when none is selected.
    QString selectedFile() const;

public slots:
    void previewSelected();
    void copySelected();

private:
    void fillTable();

    Recovery &r_;
    QString path_;
    QTemporaryDir work_;
    std::vector<VersionGroup> groups_;
    Ui::VersionsWindow *ui;
};

// The "以前的版本" action on tree row `item`: the window for its path in the volume it lies in.
void showPreviousVersions(Recovery &r, Node item, QWidget *parent);
