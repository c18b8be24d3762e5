#include "MainWindow.h"
#include "AppSetup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    chooseDefaultStyle(argc, argv);
    QApplication app(argc, argv);
    installFontSubstitutes();
    installIconTheme();
    MainWindow window;
    window.show();
    return app.exec();
}
