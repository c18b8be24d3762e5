#pragma once
// The notice shown when no disk can be read: a picture telling how to start the program as root.
#include <QWidget>

namespace Ui {
class Prompt;
}

class Prompt : public QWidget {
    Q_OBJECT
public:
    explicit Prompt(QWidget *parent = nullptr);
    ~Prompt() override;

    // Shows the notice above all other windows.
    void showOnTop();

private:
    Ui::Prompt *ui;
};
