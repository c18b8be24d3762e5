#pragma once
// The filter bar above the tree: type groups, size and modified-date ranges, deleted or live,
// verdict. "筛选" asks for the tree to show only what matches, "全部显示" for every row again.
#include "filter/FileFilter.h"

#include <QWidget>

namespace Ui {
class FilterBar;
}

class FilterBar : public QWidget {
    Q_OBJECT
public:
    explicit FilterBar(QWidget *parent = nullptr);
    ~FilterBar() override;

    // The filter the fields ask for; false with the reason (naming the bad field) otherwise.
    bool filter(FileFilter &out, QString &error) const;
    // Empties every field.
    void reset();

signals:
    void applyRequested();
    void clearRequested();

private slots:
    void on_applyButton_clicked();
    void on_clearButton_clicked();

private:
    Ui::FilterBar *ui;
};
