#include "MainWindow.h"
#include "AppSetup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    chooseDefaultStyle(argc, argv);
    QApplication app(argc, argv);
    installFontSubstitutes();
    installQtTranslations(app);
    installIconTheme();
    MainWindow window;
    window.show();
    return app.exec();
}
