/*
 * Builds the notice window from its form and raises it above other windows.
 */
#include "Prompt.h"

#include "ui_Prompt.h"

Prompt::Prompt(QWidget *parent) : QWidget(parent), ui(new Ui::Prompt)
{
    ui->setupUi(this);
}

Prompt::~Prompt()
{
    delete ui;
}

void Prompt::showOnTop()
{
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    show();
    raise();
}
