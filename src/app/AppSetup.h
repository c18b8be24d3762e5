#pragma once
// Application-wide set-up that must happen before the first window is built.

// Maps the window fonts "微软雅黑" and "黑体" to installed CJK fonts.
void installFontSubstitutes();
// Without a desktop's icon theme, uses an installed freedesktop theme for the drive, folder
// and file-type icons.
void installIconTheme();

class QCoreApplication;

// Loads Qt's Chinese translations for its standard dialogs and buttons; false when they are not
// installed (the dialogs then stay in English).
bool installQtTranslations(QCoreApplication &app);

// Chooses the classic "Windows" widget style, which draws the window's style sheets cleanly,
// unless a style was asked for (-style, QT_STYLE_OVERRIDE). Call before the QApplication exists.
void chooseDefaultStyle(int argc, char **argv);
